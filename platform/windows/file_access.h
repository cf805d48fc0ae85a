// The handle inside a `File`, and the file steps that several Win32 sources
// share (files.cpp holds them). Every handle here is opened uninheritable:
// no security attributes, no OBJ_INHERIT.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/files.h"
#include "platform/path_guard.h"
#include "platform/result.h"

namespace platform {

struct FileAccess {
    static HANDLE handle(const File& file) { return static_cast<HANDLE>(file.handle_); }
    static File adopt(HANDLE handle) { return File(static_cast<void*>(handle)); }
};

// Other handles may read, write, rename and delete what the hub has open.
inline constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// An entry's own attributes and, when it is a reparse point, its tag.
struct OwnAttributes {
    DWORD attributes = 0;
    DWORD reparse_tag = 0;

    bool is_directory() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};

// Symbolic links and junctions carry the name-surrogate bit in their tag.
inline ReparseKind reparse_kind(const OwnAttributes& own) {
    if ((own.attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return ReparseKind::None;
    return IsReparseTagNameSurrogate(own.reparse_tag) ? ReparseKind::NameSurrogate : ReparseKind::Other;
}

// What an open handle's attributes make of it: a folder, a file only when it
// is no reparse point of any tag, and otherwise Other.
inline FileKind file_kind(const OwnAttributes& own) {
    if (own.is_directory()) return FileKind::Directory;
    return reparse_kind(own) == ReparseKind::None ? FileKind::Regular : FileKind::Other;
}

// The attributes of the entry itself, a final link not followed.
Result<OwnAttributes, FileError> own_attributes(const std::filesystem::path& path);
// The same of what an open handle names.
Result<OwnAttributes, FileError> handle_attributes(HANDLE handle);

// The volume and file index of an open handle, which tell one entry from another.
struct EntryId {
    DWORD volume = 0;
    ULONGLONG index = 0;

    bool operator==(const EntryId&) const = default;
};
Result<EntryId, FileError> entry_id(HANDLE handle);

// Opens `name` inside the folder open as `folder`, never resolving the path
// above it again (NtCreateFile relative to the handle). `disposition` and
// `options` are NtCreateFile's; the I/O is synchronous.
Result<HANDLE, FileError> open_child(HANDLE folder, std::wstring_view name, ACCESS_MASK access, ULONG disposition,
                                     ULONG options);

// Calls `visit(name, attributes)` for every entry of the open folder but "."
// and "..", in the system's order, while it returns true.
Status<FileError> for_each_entry(HANDLE folder,
                                 const std::function<bool(std::wstring_view name, DWORD attributes)>& visit);

// The calls by which entries are deleted and renamed over others, so that a
// test can see the forms asked for and make the system lack them.
struct FileCalls {
    std::function<BOOL(HANDLE, FILE_INFO_BY_HANDLE_CLASS, void*, DWORD)> set_information;
    std::function<BOOL(const wchar_t*, const wchar_t*, DWORD)> move;
};
const FileCalls& system_file_calls();

// Marks the entry open as `handle` (with DELETE and FILE_WRITE_ATTRIBUTES
// access) for deletion: with POSIX semantics, read-only or not, where the
// system has them (the name goes at once, even while others hold it open);
// else the read-only attribute is cleared and the entry goes once the last
// handle on it is closed.
Status<FileError> delete_opened(const FileCalls& calls, HANDLE handle);

// `rename_replacing` through `calls`: FileRenameInfoEx with POSIX semantics,
// else MoveFileExW.
Status<FileError> rename_replacing_with(const FileCalls& calls, const std::filesystem::path& from,
                                        const std::filesystem::path& to);

// Removes the entry open as `handle` (opened with DELETE access and without
// following a final link) with everything inside it; links inside go as
// themselves. The entry's name goes once the handle is closed.
Status<FileError> remove_opened_tree(HANDLE handle);

}  // namespace platform
