// What the job threads report to the UI thread, over one unbounded channel
// with many senders. App ids and stage texts are static texts of the
// program (table rows and fixed phrases); everything else is owned.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "font_pack/font_pack_info.h"
#include "packages/app_state.h"
#include "packages/installed_app.h"
#include "packages/release.h"
#include "platform/cancel.h"
#include "platform/channel.h"
#include "platform/result.h"

namespace app {

// Installed state and provenance of one app, first pass of a status refresh.
struct ProvenanceChecked {
    std::string account_id;
    platform::Result<std::optional<packages::InstalledApp>> installed;  // none: not installed
    std::string_view app_id;
    std::uint64_t generation = 0;
    std::uint64_t install_count = 0;  // the app's count when the refresh started
    packages::ProvenanceStatus provenance = packages::ProvenanceStatus::Unknown;
};

// Release check of one app, second pass of a status refresh.
struct AppStatus {
    std::string account_id;
    platform::Result<packages::VerifiedRelease> release;
    std::string_view app_id;
    std::uint64_t generation = 0;
};

struct InstallStage {
    std::string_view app_id;
    std::string_view stage;
};

struct DownloadProgress {
    std::string_view app_id;
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;
};

// The last event of an install or update job.
struct InstallFinished {
    std::string account_id;
    platform::CancelFlag cancel;  // the job's own flag, compared by identity
    std::uint64_t generation = 0;
    platform::Result<packages::InstalledApp> result;
    std::string_view app_id;
    packages::ReleaseChannel channel = packages::ReleaseChannel::Stable;
    bool provenance_not_saved = false;  // installed, but its provenance record was not written
};

struct LaunchFinished {
    platform::Status<> result;
    std::string_view app_id;
};

struct ProjectHandoffFinished {
    std::string request_name;
    std::string account_id;
    platform::CancelFlag cancel;
    std::uint64_t generation = 0;
    platform::Status<> launch_result;
    std::optional<std::string> request_file_error;  // removing or restoring the request file failed
};

struct FontStage {
    std::string_view stage;
};

struct FontDownloadProgress {
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;
};

struct FontStatus {
    platform::Result<bool> result;  // whether the pack is installed
};

struct FontInstallFinished {
    platform::Result<font_pack::FontPackInfo> result;
};

using AppEvent = std::variant<ProvenanceChecked, AppStatus, InstallStage, DownloadProgress, InstallFinished,
                              LaunchFinished, ProjectHandoffFinished, FontStage, FontDownloadProgress, FontStatus,
                              FontInstallFinished>;

using AppEventSender = platform::Sender<AppEvent>;
using AppEventReceiver = platform::Receiver<AppEvent>;

}  // namespace app
