// The two font jobs' work, run on their worker threads: the check of the
// installed pack, and the download of the archive into a temporary folder
// followed by its install. They report through the callbacks they are given.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "font_pack/font_pack_info.h"
#include "platform/cancel.h"
#include "platform/result.h"

namespace font_pack {

inline constexpr std::string_view font_download_path = "/font-packs/savoli-google-thai-fonts-2026.11.09.1.zip";
inline constexpr std::size_t font_download_piece_bytes = 65'536;

inline constexpr std::string_view download_cancelled_text = "ยกเลิกการดาวน์โหลดฟอนต์แล้ว";
inline constexpr std::string_view download_failed_text = "ดาวน์โหลดฟอนต์ไม่สำเร็จ กรุณาลองใหม่";
inline constexpr std::string_view download_refused_text = "ยังดาวน์โหลดชุดฟอนต์ไม่ได้ กรุณาลองใหม่";
inline constexpr std::string_view download_stopped_text = "การดาวน์โหลดฟอนต์หยุดลง กรุณาลองใหม่";
inline constexpr std::string_view download_short_text = "ชุดฟอนต์ดาวน์โหลดไม่ครบ กรุณาลองใหม่";
inline constexpr std::string_view download_overflow_text = "Font download overflow";
inline constexpr std::string_view download_too_long_text = "ขนาดชุดฟอนต์ไม่ตรงกับรุ่นที่ตรวจสอบแล้ว";

struct FontDownloadReports {
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;  // once per piece written
    std::function<void()> installing;                                      // the download is complete
};

// Success, or the Thai text that says why no employee session is valid.
using EmployeeSessionGate = std::function<platform::Status<std::string>()>;

// Installed, not installed, or why the pack could not be checked.
platform::Result<bool> check_font_pack();

// Downloads the archive from the service, then installs it. The cancel flag
// is read before the temporary folder is made, before every read and once
// after the file is on disk; never during the install.
platform::Result<FontPackInfo> download_and_install_fonts(const platform::CancelFlag& cancel,
                                                          const FontDownloadReports& reports,
                                                          const EmployeeSessionGate& session_gate);

}  // namespace font_pack
