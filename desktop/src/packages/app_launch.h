// Opening an installed suite app: the copy the catalog showed is checked
// against the one on disk now, then its executable is started by its full
// path as a program of its own, each argument passed as one word. Blocking
// (the detection may run helper scripts), for worker threads only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "packages/app_table.h"
#include "packages/installed_app.h"
#include "platform/cancel.h"
#include "platform/result.h"

namespace packages {

inline constexpr std::string_view launch_needs_update_message =
    "อัปเดตเป็น Savoli รุ่นที่รองรับระบบพนักงานก่อนเปิดใช้งาน";
inline constexpr std::string_view launch_not_installed_message = "Application is not installed";
inline constexpr std::string_view launch_copy_changed_message = "Installed application changed; refresh the app list";
inline constexpr std::string_view launch_cancelled_message = "ยกเลิกการเปิดแอปแล้ว";

// The arguments that open a project in the app ("--" and the project's
// path), or the text why the project cannot be passed. Given only by the
// project hand-off, which owns the project check.
using ProjectArguments = std::function<platform::Result<std::vector<std::string>>(const AppDescriptor&)>;

// Checks the copy and starts it; success once the process has started. The
// process is not waited for. `cancel` belongs to the caller and is only read.
platform::Status<> launch_installed_app(const AppDescriptor& descriptor, const InstalledApp& installed,
                                        const platform::CancelFlag& cancel, const ProjectArguments& project = {});

}  // namespace packages
