// Settles which process of the user owns the project-open inbox: this one,
// or the one that already holds "owner.lock", which is then handed this
// start's request.
#pragma once

#include <string>
#include <variant>

#include "project_open/watcher.h"
#include "shell/command_line.h"

namespace shell {

// Another process owns the inbox and has this start's request (or nothing,
// for a quiet start); this process ends without a window.
struct HandedToOwner {};

// This process owns the inbox; the watcher runs and the lock is held by the link.
struct InboxOwner {
    project_open::ProjectOpenLink link;
};

using InboxSettlement = std::variant<HandedToOwner, InboxOwner, StartupError>;

inline constexpr std::string_view lock_io_error_message = "lock acquisition failed due to I/O error";

InboxSettlement settle_project_inbox(const StartupRequest& request);

}  // namespace shell
