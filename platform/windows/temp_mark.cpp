// The in-use mark of a temporary folder on Windows: a handle on the folder
// that shares everything but deletion, so no other handle can delete or
// rename the folder while it is open, and it closes with its process. The
// owner removes its folder through the mark; a sweep passes over a folder
// it cannot open for deletion.
#include "../common/temp_mark.h"

#include <string>
#include <vector>

#include "file_access.h"
#include "platform/file_owner.h"
#include "platform/temp.h"
#include "utf16.h"
#include "windows_error.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr ACCESS_MASK folder_access = DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
constexpr DWORD own_folder = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

FileError lost_to_a_sweep() { return windows_file_error("CreateFileW", ERROR_ALREADY_EXISTS); }

HANDLE open_folder(const fs::path& path, DWORD share) {
    return CreateFileW(path.c_str(), folder_access, share, nullptr, OPEN_EXISTING, own_folder, nullptr);
}

// A real folder, no link, seen both through the handle and by its name.
bool is_plain_folder(HANDLE handle, const fs::path& path) {
    auto held = handle_attributes(handle);
    auto named = own_attributes(path);
    return held && named && held->is_directory() && reparse_kind(*held) == ReparseKind::None &&
           reparse_kind(*named) == ReparseKind::None;
}

// Whether `path` still names the folder open as `handle`.
bool still_named(HANDLE handle, const fs::path& path) {
    const HANDLE named = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, share_all, nullptr, OPEN_EXISTING,
                                     own_folder, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    const File opened = FileAccess::adopt(named);
    auto held = entry_id(handle);
    auto there = entry_id(named);
    return held && there && *held == *there;
}

}  // namespace

namespace detail {

std::vector<std::string> names_of_form(const fs::path& folder, const TempName& name) {
    std::vector<std::string> names;
    const HANDLE handle = CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE, share_all, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return names;
    const File opened = FileAccess::adopt(handle);
    (void)for_each_entry(handle, [&](std::wstring_view entry, DWORD) {
        const auto text = utf16::to_utf8(entry);
        if (text && name.matches(*text)) names.push_back(*text);
        return names.size() < max_abandoned_temp_dirs;
    });
    return names;
}

Result<File, FileError> mark_folder_in_use(const fs::path& path) {
    const HANDLE handle = open_folder(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (handle == INVALID_HANDLE_VALUE) {
        // Gone, or held for deletion by a sweep that is taking it.
        const DWORD code = GetLastError();
        if (file_error_kind(code) == FileErrorKind::NotFound || code == ERROR_SHARING_VIOLATION) {
            return fail(lost_to_a_sweep());
        }
        return fail(windows_file_error("CreateFileW", code));
    }
    File mark = FileAccess::adopt(handle);
    // A sweep may have removed the folder, and another taken its name, before the mark held.
    if (!is_plain_folder(handle, path) || !still_named(handle, path)) return fail(lost_to_a_sweep());
    return mark;
}

void remove_marked_folder(const fs::path& path, File& mark) {
    // The mark refuses deletion to every other handle, so it deletes the folder itself.
    if (mark.is_open()) {
        (void)remove_opened_tree(FileAccess::handle(mark));
    } else {
        (void)remove_tree(path);
    }
    mark.close();
}

}  // namespace detail

void remove_abandoned_temp_dirs(const fs::path& folder, const TempName& name) {
    for (const std::string& entry : detail::names_of_form(folder, name)) {
        const fs::path path = folder / path_from_utf8(entry);
        const HANDLE handle = open_folder(path, share_all);
        if (handle == INVALID_HANDLE_VALUE) continue;  // marked by a live process, or gone
        const File opened = FileAccess::adopt(handle);
        if (!is_plain_folder(handle, path)) continue;  // a link, a file
        const auto mine = owned_by_current_user(opened);
        if (!mine || !*mine) continue;
        if (still_named(handle, path)) (void)remove_opened_tree(handle);
    }
}

}  // namespace platform
