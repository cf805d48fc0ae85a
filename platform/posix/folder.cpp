/*
 * Opens folders and creates files relative to an already open folder descriptor instead of by
 * whole path. A Folder owns one descriptor: the first comes from a path, open_or_create_child
 * steps down from it, and create_file makes a new file inside it. Since children are looked up
 * from the descriptor, renaming a parent between calls does not redirect them. A refused name or a
 * failed call comes back as a FileError carrying a call name and an errno value.
 */
#include "platform/folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "file_access.h"

namespace platform {

namespace {

// O_NOFOLLOW refuses a symbolic link only as the last part of a path; links earlier in a path
// given to open are still followed.
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int open_retrying(int parent, const char* name, int flags, mode_t mode) {
    int descriptor = -1;
    do {
        descriptor = ::openat(parent, name, flags, mode);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// One part naming a child: never empty, "." or "..", and without a separator.
bool is_child_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

Result<Folder, FileError> Folder::open(const std::filesystem::path& path) {
    const int descriptor = open_retrying(AT_FDCWD, path.c_str(), folder_flags, 0);
    if (descriptor < 0) return fail(file_error("openat", errno));
    return Folder(descriptor);
}

Folder::Folder(Folder&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = other.descriptor_;
        other.descriptor_ = -1;
    }
    return *this;
}

Folder::~Folder() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

Result<Folder, FileError> Folder::open_or_create_child(std::string_view name) const {
    if (!is_child_name(name)) return fail(file_error("openat", EINVAL));
    const std::string child(name);
    int descriptor = open_retrying(descriptor_, child.c_str(), folder_flags, 0);
    // Only a missing name leads to mkdirat; a plain file or a link in its place fails with the
    // errno of this first open.
    if (descriptor < 0 && errno == ENOENT) {
        // Another creator winning the race is fine: the name is opened as it stands.
        if (::mkdirat(descriptor_, child.c_str(), 0777) != 0 && errno != EEXIST) return fail(file_error("mkdirat", errno));
        descriptor = open_retrying(descriptor_, child.c_str(), folder_flags, 0);
    }
    if (descriptor < 0) return fail(file_error("openat", errno));
    return Folder(descriptor);
}

Result<File, FileError> Folder::create_file(std::string_view name, std::uint32_t permissions) const {
    if (!is_child_name(name)) return fail(file_error("openat", EINVAL));
    const std::string child(name);
    // O_EXCL makes an existing name fail with EEXIST instead of being opened, and the process
    // umask still trims the permissions.
    const int descriptor = open_retrying(descriptor_, child.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                         static_cast<mode_t>(permissions));
    if (descriptor < 0) return fail(file_error("openat", errno));
    return FileAccess::adopt(descriptor);
}

}  // namespace platform
