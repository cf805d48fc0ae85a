/*
 * Runs one hand-off on a worker: it claims the request file by renaming it, calls the given
 * launcher, then deletes the claimed file or renames it back. The file's name on disk is the
 * record of how far the hand-off got, so the three steps must keep this order. Launch and file
 * results are returned separately, because an editor may have started even though its request file
 * could not be removed.
 */
#include "project_open/handoff.h"

#include <utility>

#include "platform/files.h"
#include "platform/process.h"
#include "project_open/inbox.h"

namespace project_open {

namespace fs = std::filesystem;

namespace {

// ".json" to ".opening". Never over an existing name: a second claimed file
// would be a conflict the watcher reports, not something to overwrite.
platform::Status<> claim_request(const fs::path& request, const fs::path& claimed) {
    // Only the claimed file: already claimed, go on. Both files: conflict. Only the request:
    // rename it. Neither: the rename below fails and its error is returned.
    const bool claimed_exists = request_entry_exists(claimed);
    const bool request_exists = request_entry_exists(request);
    if (claimed_exists && !request_exists) return {};  // claimed by an earlier hand-off
    if (claimed_exists) return platform::fail(conflicting_request_state_message);
    auto renamed = platform::rename_no_replace(request, claimed);
    // The claimed name can appear between the check above and the rename, so this late collision
    // gets the same conflict message.
    if (!renamed && renamed.error().kind == platform::FileErrorKind::AlreadyExists) {
        return platform::fail(conflicting_request_state_message);
    }
    if (!renamed) return renamed.failure();
    return {};
}

platform::Status<> settle_request(const ProjectClaim& claim, bool launched) {
    // The paths are built and guarded again, since the launch in between can take a while and the
    // folder may have changed.
    auto paths = project_request_paths(claim.inbox, claim.name);
    if (!paths) return paths.failure();
    const auto& [request, claimed] = *paths;
    if (launched) {
        auto removed = platform::remove_file(claimed);
        if (!removed) return removed.failure();
        return {};
    }
    // A file is back under the request's name while the claimed one still exists. Both are left in
    // place and the conflict is reported.
    if (request_entry_exists(request)) return platform::fail(conflicting_request_state_message);
    auto restored = platform::rename_no_replace(claimed, request);
    if (!restored && restored.error().kind == platform::FileErrorKind::AlreadyExists) {
        return platform::fail(conflicting_request_state_message);
    }
    if (!restored) return restored.failure();
    return {};
}

}  // namespace

// Copies the name, so the claim does not depend on the storage behind the view.
ProjectClaim new_project_claim(const ProjectOpenLink& link, std::string_view name) {
    return ProjectClaim{link.inbox, std::string(name)};
}

platform::Result<std::vector<std::string>> editor_project_args(const packages::AppDescriptor& descriptor,
                                                               const fs::path& project) {
    if (auto known = packages::check_app_identity(descriptor); !known) return known.failure();
    if (descriptor.id != packages::video_editor_id) return platform::fail(project_needs_video_editor_message);
    auto canonical = check_project_file(project);
    if (!canonical) return canonical.failure();
    // By common convention "--" ends the options, so the path after it is read as a plain
    // argument.
    return std::vector<std::string>{"--", platform::path_argument(*canonical)};
}

HandoffOutcome run_project_handoff(const ProjectClaim& claim, const fs::path& project,
                                   const platform::CancelFlag& cancel, const ProjectLaunch& launch) {
    // The flag is read only here, before any file is touched; raising it later does not stop the
    // launch. The early returns leave request_file as success because there is nothing to settle.
    if (cancel.raised()) return {platform::fail(handoff_cancelled_message), {}};
    auto paths = project_request_paths(claim.inbox, claim.name);
    if (!paths) return {paths.failure(), {}};
    if (auto claimed = claim_request(paths->first, paths->second); !claimed) return {std::move(claimed), {}};

    // The launcher supplies the descriptor, and the arguments are checked and built when it calls
    // back. The lambda holds project by reference, so the launcher must not keep it after
    // returning.
    auto launched = launch([&project](const packages::AppDescriptor& descriptor) {
        return editor_project_args(descriptor, project);
    });
    // Settle before the return below moves launched away, and after failures too, so that a failed
    // launch gives the request its ".json" name back.
    auto settled = settle_request(claim, launched.ok());
    return {std::move(launched), std::move(settled)};
}

}  // namespace project_open
