// Installing or updating one app: the release fetched and verified again,
// the package streamed once through one 64 KiB buffer into a new file and a
// running SHA-256, its size and checksum held against the signed metadata,
// the session checked again, the app's install lock taken, the installer of
// the package's kind, and the provenance record. Blocking, for the install
// job's worker thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "packages/app_table.h"
#include "packages/installed_app.h"
#include "packages/msi_install.h"
#include "packages/package_download.h"
#include "packages/release.h"
#include "platform/cancel.h"
#include "platform/result.h"
#include "platform/wall_clock.h"

namespace packages {

inline constexpr std::string_view stage_checking_release = "กำลังตรวจสอบรุ่น";
inline constexpr std::string_view stage_checking_installer = "กำลังตรวจสอบตัวติดตั้ง";

inline constexpr std::string_view unknown_application_message = "Unknown application";
inline constexpr std::string_view release_changed_message = "Release changed before download";
inline constexpr std::string_view install_cancelled_message = "ยกเลิกการติดตั้งแล้ว";
inline constexpr std::string_view sign_in_again_message = "กรุณาเข้าสู่ระบบอีกครั้ง";
inline constexpr std::string_view cache_folder_unavailable_message = "Cache directory unavailable";
inline constexpr std::string_view install_in_progress_message = "Another installation is in progress";
inline constexpr std::string_view newer_installed_message = "A newer version is already installed";

// What one job works on, copied when it starts.
struct InstallJobInput {
    AppDescriptor descriptor;
    ReleaseChannel release_channel = ReleaseChannel::Stable;
    bool automatic = true;  // no channel chosen: stable first
    platform::CancelFlag cancel;
};

// Where the job reports while it runs. A report that cannot be delivered
// is dropped and never stops the job.
struct InstallReports {
    StageSink stage;
    PackageProgress progress;
};

// Points of the job a test can act at.
enum class InstallCheckpoint {
    Downloaded,  // the package file is complete, flushed and closed
    Rechecked,   // the package passed its re-check, before the lock
    Installed,   // the installer returned, the lock still held
    RecordSaved,  // the provenance record was written, the lock still held
};

class InstallJobObserver {
public:
    virtual ~InstallJobObserver() = default;
    virtual void reached(InstallCheckpoint checkpoint) = 0;
};

// The folder of the install locks and kept installer logs:
// <local app data>/Savoli Desktop/install, not created here.
platform::Result<std::filesystem::path> install_folder();

// What a job ends with: the installed copy or the error that stopped it,
// the channel of the release it fetched (the input's when none was), and
// whether an install that went through could not write its provenance record.
struct InstallOutcome {
    platform::Result<InstalledApp> installed;
    ReleaseChannel channel = ReleaseChannel::Stable;
    bool provenance_not_saved = false;
};

// The whole job.
InstallOutcome download_and_install(const InstallJobInput& input, const InstallReports& reports,
                                    InstallJobObserver* observer = nullptr,
                                    const platform::WallClock& clock = platform::SystemWallClock());

}  // namespace packages
