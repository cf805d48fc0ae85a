// Installing a Windows Installer package: the compound-file header, the
// checker script's verdict on the database (identity, x64, no custom
// actions, only embedded cabinets), the running-app check, the re-check of
// the downloaded file, msiexec with a verbose log, and the installed copy
// that must follow. The log stays only when the install failed and it has
// content. Blocking, for the install job's worker thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "packages/app_table.h"
#include "packages/helper_runner.h"
#include "packages/installed_app.h"
#include "packages/release.h"
#include "platform/result.h"

namespace packages {

inline constexpr std::string_view msi_short_file_message = "failed to fill whole buffer";
inline constexpr std::string_view msi_header_invalid_message = "Invalid MSI compound-file header";
inline constexpr std::string_view unknown_upgrade_identity_message = "Unknown upgrade identity";

inline constexpr std::string_view msi_checker_failed_prefix = "เปิดตัวตรวจสอบไฟล์ MSI ไม่สำเร็จ · ";
inline constexpr std::string_view msi_checker_unreadable_message = "อ่านผลการตรวจไฟล์ MSI ไม่ได้";
inline constexpr std::string_view msi_verdict_open_message = "Windows Installer เปิดฐานข้อมูล MSI ไม่ได้";
inline constexpr std::string_view msi_verdict_identity_message = "ตรวจชื่อ รุ่น หรือรหัสอัปเกรดของ MSI ไม่สำเร็จ";
inline constexpr std::string_view msi_verdict_architecture_message = "ตรวจสถาปัตยกรรม Windows x64 ของ MSI ไม่สำเร็จ";
inline constexpr std::string_view msi_verdict_actions_message = "ตรวจคำสั่งใน MSI ไม่สำเร็จ";
inline constexpr std::string_view msi_verdict_payload_message = "ตรวจไฟล์ที่บรรจุใน MSI ไม่สำเร็จ";
inline constexpr std::string_view msi_verdict_unknown_message = "ตัวตรวจสอบ MSI ส่งผลที่ไม่รู้จัก";
inline constexpr std::string_view msi_app_running_prefix = "ตรวจว่าแอปปิดอยู่ก่อนติดตั้งไม่สำเร็จ · ";
inline constexpr std::string_view msi_log_failed_prefix = "สร้างบันทึก Windows Installer ไม่สำเร็จ · ";
inline constexpr std::string_view msi_install_failed_prefix = "Windows Installer ติดตั้งไม่สำเร็จ · ";
inline constexpr std::string_view msi_restart_pending_prefix = "Windows แจ้งว่าต้องรีสตาร์ตก่อนตรวจรุ่นใหม่ · ";
inline constexpr std::string_view msi_log_note = " · ดูบันทึกที่ ";

inline constexpr std::string_view stage_installing = "กำลังติดตั้ง";
inline constexpr std::string_view stage_checking_install = "กำลังตรวจสอบผลติดตั้ง";

inline constexpr std::uint64_t msi_check_budget_seconds = 30;
inline constexpr std::uint64_t msi_install_budget_seconds = 900;
inline constexpr std::int32_t msi_restart_required_code = 3010;  // ERROR_SUCCESS_REBOOT_REQUIRED

// Where an installer posts its stage texts (static texts of the program);
// the install job hands each on to the UI as the app job's stage. A stage
// that cannot be delivered is dropped and never stops the install.
using StageSink = std::function<void(std::string_view stage)>;

// The checker script's own text, as the program carries it.
std::string_view msi_checker_script();

// The Thai refusal of the checker's output, or success for "ok" (white
// space around it allowed, case-sensitive).
platform::Status<> read_msi_verdict(std::string_view output);

// msiexec's arguments after its own name, each one argument of its own: a
// space or "=" inside a path stays part of that path and can never become an
// installer property.
std::vector<std::string> msiexec_arguments(const std::filesystem::path& package, const std::filesystem::path& log);

// Installs the downloaded package, whose path is absolute, and returns the
// copy now installed. `installer_seams` reach the msiexec run only (tests
// lift the exit codes a POSIX stand-in cannot end with).
platform::Result<InstalledApp> install_msi_package(const AppDescriptor& descriptor, const DownloadedPackage& package,
                                                   std::string_view release_version,
                                                   const std::filesystem::path& install_folder,
                                                   const StageSink& stage_sink,
                                                   const HelperRunSeams& installer_seams = {});

// After msiexec ended with an accepted code: the Windows Installer copy must
// be the release's version and named by the display name.
platform::Result<InstalledApp> verify_msi_install(const StageSink& stage_sink, const AppDescriptor& descriptor,
                                                  std::string_view release_version, std::int32_t exit_code);

}  // namespace packages
