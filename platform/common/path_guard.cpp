/*
 * Checks a path and its parents for symbolic links and other reparse points, asking a LinkProbe
 * about each entry. One shared walk goes upwards until an entry settles the answer; the checks
 * differ in how they treat errors and missing entries.
 */
#include "platform/path_guard.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

// "a/b/" names the entry "a/b"; asking about "a/b/" itself would follow a link.
fs::path without_trailing_separators(fs::path path) {
    while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    // A bare root such as "/" has no relative path left, so it comes back as it is.
    return path;
}

// Calls `visit` for the path itself and then each parent up to the root, as
// long as it returns true.
template <class Visit>
void walk_up(const fs::path& path, Visit visit) {
    fs::path current = without_trailing_separators(path);
    for (;;) {
        if (!visit(current)) return;
        fs::path parent = current.parent_path();
        // The parent of "/" is "/" itself and the parent of "a" is empty: "/a/b" visits "/a/b",
        // "/a" and "/", while "a/b" stops after "a".
        if (parent.empty() || parent == current) return;
        current = std::move(parent);
    }
}

}  // namespace

Status<> reject_reparse_points(const fs::path& path, const LinkProbe& probe) {
    Status<> verdict;
    walk_up(path, [&](const fs::path& entry) {
        // Asked before resolves, so that a link whose target is missing is still refused. An error
        // is passed over here, since the entry may not exist.
        auto own = probe.own_kind(entry);
        if (own && *own == ReparseKind::NameSurrogate) {
            verdict = fail(symbolic_links_refused_message);
            return false;
        }
        // A missing entry is allowed; only what exists can lead elsewhere.
        if (!probe.resolves(entry)) return true;
        auto again = probe.own_kind(entry);
        if (!again) {
            verdict = again.failure();
            return false;
        }
        if (*again != ReparseKind::None) {
            verdict = fail(reparse_points_refused_message);
            return false;
        }
        return true;
    });
    return verdict;
}

Status<> reject_reparse_points(const fs::path& path) { return reject_reparse_points(path, SystemLinkProbe{}); }

Status<> reject_any_reparse_point(const fs::path& path, const LinkProbe& probe) {
    Status<> verdict;
    walk_up(path, [&](const fs::path& entry) {
        auto own = probe.own_kind(entry);
        if (!own) {
            // A missing entry passes, but its parents are still checked; any other error ends the
            // walk.
            if (own.error().kind == FileErrorKind::NotFound) return true;
            verdict = own.failure();
            return false;
        }
        if (*own != ReparseKind::None) {
            verdict = fail(reparse_points_refused_message);
            return false;
        }
        return true;
    });
    return verdict;
}

Status<> reject_any_reparse_point(const fs::path& path) { return reject_any_reparse_point(path, SystemLinkProbe{}); }

bool has_reparse_point_up_to_root(const fs::path& path, const LinkProbe& probe) {
    bool found = false;
    walk_up(path, [&](const fs::path& entry) {
        auto own = probe.own_kind(entry);
        // An unreadable kind counts as no reparse point, and the walk goes on.
        found = own && *own != ReparseKind::None;
        return !found;
    });
    return found;
}

bool has_reparse_point_up_to_root(const fs::path& path) {
    return has_reparse_point_up_to_root(path, SystemLinkProbe{});
}

}  // namespace platform
