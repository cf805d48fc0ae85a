// Children are opened relative to the folder's handle (NtCreateFile with a
// root directory), so no path above the folder is resolved again, and every
// child is opened as itself: a link at its name is seen, never followed.
#include "platform/folder.h"

#include <winternl.h>

#include <string>

#include "file_access.h"
#include "utf16.h"
#include "windows_error.h"

namespace platform {

namespace {

constexpr ACCESS_MASK folder_access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY |
                                      FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;

// One part naming a child: never empty, "." or "..", and without a separator
// or a stream's colon.
bool is_child_name(std::string_view name) {
    constexpr std::string_view not_in_a_part("/\\:\0", 4);
    return !name.empty() && name != "." && name != ".." && name.find_first_of(not_in_a_part) == std::string_view::npos;
}

FileError invalid_name() { return windows_file_error("NtCreateFile", ERROR_INVALID_NAME); }

// A folder that is not a link, or the error that refuses it.
Status<FileError> check_plain_folder(HANDLE handle) {
    auto own = handle_attributes(handle);
    if (!own) return own.failure();
    if (reparse_kind(*own) == ReparseKind::NameSurrogate) {
        return fail(windows_file_error("CreateFileW", ERROR_CANT_RESOLVE_FILENAME));
    }
    if (!own->is_directory()) return fail(windows_file_error("CreateFileW", ERROR_DIRECTORY));
    return {};
}

}  // namespace

Result<Folder, FileError> Folder::open(const std::filesystem::path& path) {
    const HANDLE handle = CreateFileW(path.c_str(), folder_access, share_all, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fail(last_windows_file_error("CreateFileW"));
    Folder folder(static_cast<void*>(handle));
    if (auto plain = check_plain_folder(handle); !plain) return plain.failure();
    return folder;
}

Folder::Folder(Folder&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

Folder::~Folder() {
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

Result<Folder, FileError> Folder::open_or_create_child(std::string_view name) const {
    const auto wide = utf16::from_utf8(name);
    if (!is_child_name(name) || !wide) return fail(invalid_name());
    // Another creator winning the race is fine: the name is opened as it stands.
    auto child = open_child(static_cast<HANDLE>(handle_), *wide, folder_access, FILE_OPEN_IF,
                            FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT);
    if (!child) return child.failure();
    Folder folder(static_cast<void*>(*child));
    if (auto plain = check_plain_folder(*child); !plain) return plain.failure();
    return folder;
}

Result<File, FileError> Folder::create_file(std::string_view name, std::uint32_t) const {
    // The new file takes the rights its folder passes on; `permissions` are POSIX's.
    const auto wide = utf16::from_utf8(name);
    if (!is_child_name(name) || !wide) return fail(invalid_name());
    auto file = open_child(static_cast<HANDLE>(handle_), *wide, GENERIC_READ | GENERIC_WRITE, FILE_CREATE,
                           FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    if (!file) return file.failure();
    return FileAccess::adopt(*file);
}

}  // namespace platform
