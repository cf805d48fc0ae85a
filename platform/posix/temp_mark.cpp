// The in-use mark of a temporary folder on Linux: a flock lock on a
// descriptor of the folder, which dies with the process that holds it.
#include "../common/temp_mark.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "file_access.h"
#include "platform/file_lock.h"
#include "platform/file_owner.h"
#include "platform/temp.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

FileError lost_to_a_sweep() { return file_error("mkdir", EEXIST); }

Result<File, FileError> open_folder(const fs::path& path) {
    int descriptor = -1;
    do {
        descriptor = ::open(path.c_str(), folder_flags);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return fail(file_error("open", errno));
    return FileAccess::adopt(descriptor);
}

// Whether `path` still names the folder open as `folder`.
bool still_named(const File& folder, const fs::path& path) {
    struct stat held {};
    struct stat named {};
    if (fstat(FileAccess::descriptor(folder), &held) != 0 || lstat(path.c_str(), &named) != 0) return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

namespace detail {

std::vector<std::string> names_of_form(const fs::path& folder, const TempName& name) {
    std::vector<std::string> names;
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return names;
    DIR* dir = fdopendir(descriptor);
    if (dir == nullptr) {
        ::close(descriptor);
        return names;
    }
    while (names.size() < max_abandoned_temp_dirs) {
        const dirent* entry = readdir(dir);
        if (entry == nullptr) break;
        if (name.matches(entry->d_name)) names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return names;
}

Result<File, FileError> mark_folder_in_use(const fs::path& path) {
    auto folder = open_folder(path);
    if (!folder) return fail(folder.error().kind == FileErrorKind::NotFound ? lost_to_a_sweep() : folder.error());
    auto locked = try_lock(*folder);
    if (!locked) {
        if (locked.error().kind == LockErrorKind::HeldElsewhere) return fail(lost_to_a_sweep());
        return fail(FileError{FileErrorKind::Other, locked.error().message});
    }
    // A sweep may have removed the folder between its creation and the lock.
    if (!still_named(locked->file(), path)) return fail(lost_to_a_sweep());
    return std::move(locked->file());
}

void remove_marked_folder(const fs::path& path, File& mark) {
    (void)remove_tree(path);
    // Only now: a sweep must not take the folder while it is being removed.
    mark.close();
}

}  // namespace detail

void remove_abandoned_temp_dirs(const fs::path& folder, const TempName& name) {
    for (const std::string& entry : detail::names_of_form(folder, name)) {
        const fs::path path = folder / entry;
        auto opened = open_folder(path);
        if (!opened) continue;  // a link, a file, or gone
        const auto mine = owned_by_current_user(*opened);
        if (!mine || !*mine) continue;
        auto locked = try_lock(*opened);
        if (!locked) continue;  // its process still lives
        if (still_named(locked->file(), path)) (void)remove_tree(path);
    }
}

}  // namespace platform
