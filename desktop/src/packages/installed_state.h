// The one answer to "is this app installed, and in which version": the
// managed copy, unless a Windows Installer copy is strictly newer. Looks at
// the disk on every call; blocking, for worker threads only.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "packages/app_table.h"
#include "packages/installed_app.h"
#include "platform/result.h"

namespace packages {

inline constexpr std::string_view app_not_installed_message = "ยังไม่ได้ติดตั้งแอปนี้";
inline constexpr std::string_view app_needs_update_for_employee_message =
    "แอปนี้ยังไม่รองรับบัญชีพนักงานรุ่นปัจจุบัน กรุณาตรวจอัปเดตเมื่อปิดงานแล้ว";

// An installed copy, none, or the failure of the copy that decided.
platform::Result<std::optional<InstalledApp>> detect_installed_app(const AppDescriptor& descriptor);

// The assistant's gate: an installed copy that is new enough for employee
// accounts and not named by its label, or a Thai refusal.
platform::Result<InstalledApp> check_app_for_assistant(const AppDescriptor& descriptor);

// One row of the installed-apps snapshot.
struct AppSnapshot {
    std::optional<InstalledApp> installed;  // a detection failure counts as none
    AppDescriptor descriptor;
};

// Every built-in app in table order with its installed copy as found now.
std::vector<AppSnapshot> installed_apps_snapshot();

}  // namespace packages
