// Handing the head request's project to the video editor: the worker claims
// the request file (".json" to ".opening"), starts the editor with the
// project and settles the file: removed after a launch, back under its
// ".json" name after a failure. A crash in between leaves the lone ".opening"
// file, which the next owner lists as a left-over request.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "packages/app_launch.h"
#include "packages/app_table.h"
#include "platform/cancel.h"
#include "platform/result.h"
#include "project_open/watcher.h"

namespace project_open {

inline constexpr std::string_view handoff_cancelled_message = "ยกเลิกการเปิดงานแล้ว";
inline constexpr std::string_view project_needs_video_editor_message = "โปรเจกต์ .rkproj ต้องเปิดด้วย Savoli Ravik";

// Where the worker finds the request's files.
struct ProjectClaim {
    std::filesystem::path inbox;
    std::string name;
};

ProjectClaim new_project_claim(const ProjectOpenLink& link, std::string_view name);

// "--" and the canonical project path, for the video editor only.
platform::Result<std::vector<std::string>> editor_project_args(const packages::AppDescriptor& descriptor,
                                                               const std::filesystem::path& project);

// Starts the installed editor with the arguments it is given; the catalog's
// launch in the shell, a recorder in tests.
using ProjectLaunch = std::function<platform::Status<>(const packages::ProjectArguments& arguments)>;

struct HandoffOutcome {
    platform::Status<> launch;        // of the claim, the cancellation or the launch
    platform::Status<> request_file;  // of settling the request file afterwards
};

// The worker's whole job; blocking.
HandoffOutcome run_project_handoff(const ProjectClaim& claim, const std::filesystem::path& project,
                                   const platform::CancelFlag& cancel, const ProjectLaunch& launch);

}  // namespace project_open
