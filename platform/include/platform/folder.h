// An open folder whose children are reached by name from the open handle, so
// the path above it is never resolved again: a link swapped in above the
// folder after it was opened cannot redirect what is made inside it, and a
// link at a child's own name is never followed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/files.h"
#include "platform/result.h"

namespace platform {

class Folder {
public:
    // Opens an existing folder; a link as the last part is refused.
    [[nodiscard]] static Result<Folder, FileError> open(const std::filesystem::path& path);

    Folder() = default;
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

    // `name` is one path part (not empty, "." or "..", no separator, and on
    // Windows no backslash or a stream's colon either; others fail with the
    // system's invalid-argument text). The child folder, created first when
    // missing; a link or a file at that name fails.
    Result<Folder, FileError> open_or_create_child(std::string_view name) const;
    // A new file for reading and writing; AlreadyExists when the name is
    // taken, also by a link, which is never followed. On Windows the file
    // takes its folder's rights and `permissions` are not used.
    Result<File, FileError> create_file(std::string_view name, std::uint32_t permissions) const;

private:
#ifdef _WIN32
    explicit Folder(void* handle) : handle_(handle) {}

    void* handle_ = nullptr;  // the Win32 HANDLE of the folder
#else
    explicit Folder(int descriptor) : descriptor_(descriptor) {}

    int descriptor_ = -1;  // the POSIX descriptor
#endif
};

}  // namespace platform
