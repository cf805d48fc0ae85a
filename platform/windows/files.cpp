// Files on Windows: UTF-16 paths at every call, every handle uninheritable
// and shared for reading, writing and deletion, so that other processes may
// still read, change, rename or delete what the hub holds open.
#include "platform/files.h"

#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "file_access.h"
#include "platform/held_retry.h"
#include "utf16.h"
#include "windows_error.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

// One ReadFile or WriteFile moves at most this much; DWORD counts the rest.
constexpr DWORD max_io_bytes = DWORD{1} << 30;
// Directory entries are read in pieces of this size.
constexpr std::size_t listing_piece_bytes = 64 * 1024;
// 100 ns ticks from 1601-01-01 to 1970-01-01.
constexpr std::int64_t unix_epoch_ticks = 116'444'736'000'000'000;

HANDLE open_path(const fs::path& path, DWORD access, DWORD disposition, DWORD flags) {
    return CreateFileW(path.c_str(), access, share_all, nullptr, disposition, flags, nullptr);
}

// Attribute reads open entries with no data access, which no share mode refuses.
constexpr DWORD attribute_access = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD own_entry = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

Status<FileError> last_failure(const char* call) { return fail(last_windows_file_error(call)); }

// Codes that say the entry, or a folder above it, is not there (also a file
// taken for a folder, as POSIX's ENOTDIR).
bool is_missing(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY;
}

DWORD read_own_attributes(const fs::path& path, OwnAttributes& own) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError();
    own = OwnAttributes{attributes, 0};
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return ERROR_SUCCESS;
    // The tag comes with the entry's directory record; an entry that has
    // none to read (a volume root) keeps tag 0, which is no name surrogate.
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileExW(path.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
        own.reparse_tag = found.dwReserved0;
        FindClose(search);
    }
    return ERROR_SUCCESS;
}

// The classes of FILE_INFO_BY_HANDLE_CLASS that mingw-w64's header holds
// back behind a mistaken version test.
constexpr auto file_disposition_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr auto file_rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

constexpr DWORD posix_delete = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                               FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE;
constexpr DWORD posix_replace = FILE_RENAME_FLAG_POSIX_SEMANTICS | FILE_RENAME_FLAG_REPLACE_IF_EXISTS;

// How a system without the POSIX forms answers them: Windows before 10
// (1607; 1809 for ignoring the read-only attribute), a file system other
// than NTFS, and Wine 8, which answers ERROR_INVALID_PARAMETER.
bool lacks_posix_form(DWORD code) {
    return code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION;
}

// A rename is refused with access denied while a handle is open on the
// replaced file or on anything below a moved folder.
FileError rename_failure(std::string_view call, DWORD code) {
    FileError error = windows_file_error(call, code);
    if (code == ERROR_ACCESS_DENIED) error.kind = FileErrorKind::Held;
    return error;
}

// Without the POSIX form a read-only file cannot be deleted: its attribute
// goes first (a read-only folder can be).
Status<FileError> clear_read_only(const FileCalls& calls, HANDLE handle) {
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        return last_failure("GetFileInformationByHandleEx");
    }
    const DWORD attributes = basic.FileAttributes;
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0 || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
    // Times of zero are left as they are.
    FILE_BASIC_INFO changed{};
    changed.FileAttributes = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    if (changed.FileAttributes == 0) changed.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!calls.set_information(handle, FileBasicInfo, &changed, sizeof changed)) {
        return last_failure("SetFileInformationByHandle");
    }
    return {};
}

Result<HANDLE, FileError> open_child_retrying(HANDLE folder, std::wstring_view name, ACCESS_MASK access,
                                              const MonotonicClock& clock) {
    return retry_while_held(clock, [&] {
        return open_child(folder, name, access, FILE_OPEN, FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT);
    });
}

// `listed` are the attributes the folder listing gave for the entry: a link
// that the open itself cannot show as one (Wine opens a Unix link's target)
// still goes as itself.
Status<FileError> remove_opened(HANDLE handle, DWORD listed, const MonotonicClock& clock) {
    auto own = handle_attributes(handle);
    if (!own) return own.failure();
    const bool is_link = reparse_kind(*own) != ReparseKind::None || (listed & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (own->is_directory() && !is_link) {
        Status<FileError> inner;
        auto listed_all = for_each_entry(handle, [&](std::wstring_view name, DWORD attributes) {
            ACCESS_MASK access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) access |= FILE_LIST_DIRECTORY;
            auto child = open_child_retrying(handle, name, access, clock);
            if (!child) {
                if (child.error().kind == FileErrorKind::NotFound) return true;  // removed meanwhile
                inner = child.failure();
                return false;
            }
            const File owner = FileAccess::adopt(*child);
            inner = remove_opened(*child, attributes, clock);
            return inner.ok();
        });
        if (!listed_all) return listed_all;
        if (!inner) return inner;
    }
    return delete_opened(system_file_calls(), handle);
}

}  // namespace

const FileCalls& system_file_calls() {
    static const FileCalls calls{SetFileInformationByHandle, MoveFileExW};
    return calls;
}

Status<FileError> delete_opened(const FileCalls& calls, HANDLE handle) {
    FILE_DISPOSITION_INFO_EX posix{posix_delete};
    if (calls.set_information(handle, file_disposition_info_ex, &posix, sizeof posix)) return {};
    if (const DWORD code = GetLastError(); !lacks_posix_form(code)) {
        return fail(windows_file_error("SetFileInformationByHandle", code));
    }
    if (auto cleared = clear_read_only(calls, handle); !cleared) return cleared;
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!calls.set_information(handle, FileDispositionInfo, &disposition, sizeof disposition)) {
        return last_failure("SetFileInformationByHandle");
    }
    return {};
}

Status<FileError> rename_replacing_with(const FileCalls& calls, const fs::path& from, const fs::path& to) {
    {
        const HANDLE handle = open_path(from, DELETE | SYNCHRONIZE, OPEN_EXISTING, own_entry);
        if (handle == INVALID_HANDLE_VALUE) return fail(rename_failure("CreateFileW", GetLastError()));
        const File source = FileAccess::adopt(handle);
        // The form that reports, not throws, a name the system cannot make whole.
        std::error_code unnamed;
        const std::wstring target = fs::absolute(to, unnamed).native();
        if (unnamed) return fail(rename_failure("GetFullPathNameW", static_cast<DWORD>(unnamed.value())));
        const auto name_bytes = static_cast<DWORD>(target.size() * sizeof(wchar_t));
        // 8-byte elements keep the record aligned for its handle field.
        std::vector<std::uint64_t> record((sizeof(FILE_RENAME_INFO) + name_bytes + 7) / 8);
        auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(record.data());
        rename->Flags = posix_replace;
        rename->RootDirectory = nullptr;
        rename->FileNameLength = name_bytes;
        std::memcpy(rename->FileName, target.data(), name_bytes);
        if (calls.set_information(handle, file_rename_info_ex, rename,
                                  static_cast<DWORD>(record.size() * sizeof(std::uint64_t)))) {
            return {};
        }
        if (const DWORD code = GetLastError(); !lacks_posix_form(code)) {
            return fail(rename_failure("SetFileInformationByHandle", code));
        }
    }
    if (!calls.move(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return fail(rename_failure("MoveFileExW", GetLastError()));
    }
    return {};
}

FileError file_error(std::string_view call, int code) { return windows_file_error(call, static_cast<DWORD>(code)); }

Result<OwnAttributes, FileError> own_attributes(const fs::path& path) {
    OwnAttributes own;
    if (const DWORD code = read_own_attributes(path, own); code != ERROR_SUCCESS) {
        return fail(windows_file_error("GetFileAttributesW", code));
    }
    return own;
}

Result<OwnAttributes, FileError> handle_attributes(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) {
        return fail(last_windows_file_error("GetFileInformationByHandleEx"));
    }
    return OwnAttributes{info.FileAttributes, info.ReparseTag};
}

Result<EntryId, FileError> entry_id(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return fail(last_windows_file_error("GetFileInformationByHandle"));
    return EntryId{info.dwVolumeSerialNumber, (ULONGLONG{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

Result<HANDLE, FileError> open_child(HANDLE folder, std::wstring_view name, ACCESS_MASK access, ULONG disposition,
                                     ULONG options) {
    const auto bytes = static_cast<USHORT>(std::min<std::size_t>(name.size() * sizeof(wchar_t), 0xFFFE));
    UNICODE_STRING text{bytes, bytes, const_cast<wchar_t*>(name.data())};
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE child = nullptr;
    const NTSTATUS status = NtCreateFile(&child, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                         share_all, disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (status < 0) return fail(windows_file_error("NtCreateFile", RtlNtStatusToDosError(status)));
    return child;
}

Status<FileError> for_each_entry(HANDLE folder, const std::function<bool(std::wstring_view, DWORD)>& visit) {
    // 8-byte elements keep the records aligned as the system writes them.
    std::vector<std::uint64_t> piece(listing_piece_bytes / sizeof(std::uint64_t));
    for (;;) {
        if (!GetFileInformationByHandleEx(folder, FileIdBothDirectoryInfo, piece.data(),
                                          static_cast<DWORD>(piece.size() * sizeof(std::uint64_t)))) {
            if (GetLastError() == ERROR_NO_MORE_FILES) return {};
            return last_failure("GetFileInformationByHandleEx");
        }
        const auto* record = reinterpret_cast<const unsigned char*>(piece.data());
        for (;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(record);
            const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L".." && !visit(name, entry->FileAttributes)) return {};
            if (entry->NextEntryOffset == 0) break;
            record += entry->NextEntryOffset;
        }
    }
}

Status<FileError> remove_opened_tree(HANDLE handle) {
    const SteadyClock clock;
    return remove_opened(handle, 0, clock);
}

Result<File, FileError> File::open(const fs::path& path, OpenOptions options) {
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    // A folder opens only with backup semantics; only reading may open one.
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    switch (options.mode) {
        case OpenMode::ReadOnly: flags |= FILE_FLAG_BACKUP_SEMANTICS; break;
        case OpenMode::CreateNew: access |= GENERIC_WRITE; disposition = CREATE_NEW; break;
        case OpenMode::OpenOrCreate: access |= GENERIC_WRITE; disposition = OPEN_ALWAYS; break;
    }
    // `permissions` has no meaning here: a new file takes the rights its
    // folder passes on. Opening never waits, so `wait` has none either.
    if (options.final_link == FinalLink::Refuse) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    const HANDLE handle = open_path(path, access, disposition, flags);
    if (handle == INVALID_HANDLE_VALUE) return fail(last_windows_file_error("CreateFileW"));
    File file(static_cast<void*>(handle));
    if (options.final_link == FinalLink::Refuse) {
        // Opened as itself, a link must not be taken for the file it names.
        auto own = handle_attributes(handle);
        if (!own) return own.failure();
        if (reparse_kind(*own) == ReparseKind::NameSurrogate) {
            return fail(windows_file_error("CreateFileW", ERROR_CANT_RESOLVE_FILENAME));
        }
    }
    return file;
}

File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

File::~File() { close(); }

bool File::is_open() const { return handle_ != nullptr; }

void File::close() {
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

Result<FileStatus, FileError> File::status() const {
    const HANDLE handle = static_cast<HANDLE>(handle_);
    FileStatus status;
    SetLastError(NO_ERROR);
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        if (GetLastError() != NO_ERROR) return fail(last_windows_file_error("GetFileType"));
        return status;  // a pipe or a device
    }
    auto own = handle_attributes(handle);
    if (!own) return own.failure();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return fail(last_windows_file_error("GetFileInformationByHandle"));
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        return fail(last_windows_file_error("GetFileInformationByHandleEx"));
    }
    status.kind = file_kind(*own);
    if (status.is_regular()) status.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    // The change time moves with every write and attribute change; its
    // distance from 1970 in nanoseconds wraps rather than overflows.
    const auto since_1970 = static_cast<std::uint64_t>(basic.ChangeTime.QuadPart - unix_epoch_ticks);
    status.stamp = FileStamp{info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                             static_cast<std::int64_t>(since_1970 * 100u), status.size};
    return status;
}

Result<std::size_t, FileError> File::read(std::span<unsigned char> buffer) {
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), max_io_bytes));
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(handle_), buffer.data(), wanted, &got, nullptr)) {
        // A pipe whose writer has gone has reached the end of its data.
        if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF) return std::size_t{0};
        return fail(last_windows_file_error("ReadFile"));
    }
    return std::size_t{got};
}

Status<FileError> File::seek_to(std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) {
        return fail(windows_file_error("SetFilePointerEx", ERROR_NEGATIVE_SEEK));
    }
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(static_cast<HANDLE>(handle_), distance, nullptr, FILE_BEGIN)) {
        return last_failure("SetFilePointerEx");
    }
    return {};
}

Status<FileError> File::write_all(std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), max_io_bytes));
        DWORD written = 0;
        if (!WriteFile(static_cast<HANDLE>(handle_), bytes.data(), wanted, &written, nullptr)) {
            return last_failure("WriteFile");
        }
        bytes = bytes.subspan(written);
    }
    return {};
}

Status<FileError> File::flush_to_disk() {
    if (!FlushFileBuffers(static_cast<HANDLE>(handle_))) return last_failure("FlushFileBuffers");
    return {};
}

Status<FileError> rename_replacing(const fs::path& from, const fs::path& to) {
    return rename_replacing_with(system_file_calls(), from, to);
}

Status<FileError> rename_no_replace(const fs::path& from, const fs::path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(), 0)) return fail(rename_failure("MoveFileExW", GetLastError()));
    return {};
}

Status<FileError> flush_directory(const fs::path& folder) {
    // Flushing a folder's handle needs write access to it; the flush writes
    // the folder's entries out as FlushFileBuffers does a file's data.
    const fs::path name = folder.empty() ? fs::path(L".") : folder;
    const HANDLE handle = open_path(name, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) return last_failure("CreateFileW");
    File opened = FileAccess::adopt(handle);
    return opened.flush_to_disk();
}

Result<DiskFlushBatch, FileError> DiskFlushBatch::start(const fs::path& folder) {
    const HANDLE handle =
        open_path(folder, FILE_LIST_DIRECTORY | attribute_access, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) return fail(last_windows_file_error("CreateFileW"));
    return DiskFlushBatch(FileAccess::adopt(handle));
}

Status<FileError> DiskFlushBatch::add(File file) {
    // NTFS commits its log, which holds the new entries, with each file's flush.
    return file.flush_to_disk();
}

Status<FileError> DiskFlushBatch::finish() { return {}; }

Result<LinkKind, FileError> link_status(const fs::path& path) {
    OwnAttributes own;
    if (const DWORD code = read_own_attributes(path, own); code != ERROR_SUCCESS) {
        if (is_missing(code)) return LinkKind::Missing;
        return fail(windows_file_error("GetFileAttributesW", code));
    }
    if (reparse_kind(own) == ReparseKind::NameSurrogate) return LinkKind::Symlink;
    return own.is_directory() ? LinkKind::Directory : LinkKind::Regular;
}

namespace {

// The longest path the system names, its terminator included.
constexpr std::size_t longest_path = 32768;

}  // namespace

// The name without "\\?\" ("C:\x", "\\server\share\x") where the system
// reads that back as the very same path: within MAX_PATH, and no component
// it would change (trailing dots or spaces, device names). Otherwise the
// extended-length form, the only one that names the entry then.
fs::path plain_path_form(const fs::path& path) {
    const std::wstring& name = path.native();
    constexpr std::wstring_view extended = L"\\\\?\\";
    constexpr std::wstring_view extended_unc = L"\\\\?\\UNC\\";
    std::wstring plain;
    if (name.starts_with(extended_unc)) {
        plain = L"\\\\" + name.substr(extended_unc.size());
    } else if (name.starts_with(extended) && name.size() > 6 && name[5] == L':' && name[6] == L'\\') {
        plain = name.substr(extended.size());
    } else {
        return path;
    }
    if (plain.size() >= MAX_PATH) return path;
    std::wstring full(MAX_PATH, L'\0');
    const DWORD length = GetFullPathNameW(plain.c_str(), MAX_PATH, full.data(), nullptr);
    if (length == 0 || length >= MAX_PATH) return path;
    full.resize(length);
    return full == plain ? fs::path(std::move(plain)) : path;
}

Result<fs::path, FileError> final_path(const fs::path& path) {
    const HANDLE handle = open_path(path, attribute_access, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) return fail(last_windows_file_error("CreateFileW"));
    const File opened = FileAccess::adopt(handle);
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        // Too small a buffer gives the length needed, its terminator
        // included; Wine answers ERROR_MORE_DATA instead, without a length,
        // for a name past MAX_PATH, whatever the buffer.
        const DWORD code = length == 0 ? GetLastError() : ERROR_SUCCESS;
        if (length == 0 && code != ERROR_MORE_DATA) return fail(windows_file_error("GetFinalPathNameByHandleW", code));
        if (length != 0 && length < name.size()) {
            name.resize(length);
            return fs::path(std::move(name));
        }
        if (name.size() >= longest_path) {
            return fail(windows_file_error("GetFinalPathNameByHandleW", length == 0 ? code : ERROR_FILENAME_EXCED_RANGE));
        }
        name.resize(std::min(longest_path, std::max<std::size_t>(length, name.size() * 2)));
    }
}

Status<FileError> create_directories(const fs::path& path) {
    // From the path up to the first entry that exists, then down again
    // creating each: a volume root or share is never created, only found.
    std::vector<fs::path> missing;
    fs::path current = path;
    while (!current.has_filename() && current.has_relative_path()) current = current.parent_path();
    for (;;) {
        if (GetFileAttributesW(current.c_str()) != INVALID_FILE_ATTRIBUTES) break;
        if (const DWORD code = GetLastError(); code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
            return fail(windows_file_error("GetFileAttributesW", code));
        }
        missing.push_back(current);
        fs::path parent = current.parent_path();
        if (parent.empty() || parent == current) break;
        current = std::move(parent);
    }
    for (auto part = missing.rbegin(); part != missing.rend(); ++part) {
        // Another creator winning the race is fine.
        if (!CreateDirectoryW(part->c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            return last_failure("CreateDirectoryW");
        }
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_failure("GetFileAttributesW");
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return fail(windows_file_error("CreateDirectoryW", ERROR_ALREADY_EXISTS));
    }
    return {};
}

Status<FileError> create_directory(const fs::path& path) {
    if (!CreateDirectoryW(path.c_str(), nullptr)) return last_failure("CreateDirectoryW");
    return {};
}

Result<DirectoryListing, FileError> list_directory(const fs::path& path, std::size_t max_entries) {
    const HANDLE handle =
        open_path(path, FILE_LIST_DIRECTORY | attribute_access, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) return fail(last_windows_file_error("CreateFileW"));
    const File folder = FileAccess::adopt(handle);
    auto own = handle_attributes(handle);
    if (!own) return own.failure();
    if (!own->is_directory()) return fail(windows_file_error("GetFileInformationByHandleEx", ERROR_DIRECTORY));
    DirectoryListing listing;
    auto listed = for_each_entry(handle, [&](std::wstring_view name, DWORD) {
        if (listing.names.size() == max_entries) {
            listing.truncated = true;
            return false;
        }
        listing.names.push_back(utf16::to_wtf8(name));
        return true;
    });
    if (!listed) return listed.failure();
    return listing;
}

Status<FileError> remove_file(const fs::path& path) {
    if (DeleteFileW(path.c_str())) return {};
    const DWORD code = GetLastError();
    // A link to a folder is a folder entry of its own, removed as one.
    OwnAttributes own;
    if (code == ERROR_ACCESS_DENIED && read_own_attributes(path, own) == ERROR_SUCCESS && own.is_directory() &&
        reparse_kind(own) != ReparseKind::None) {
        if (RemoveDirectoryW(path.c_str())) return {};
        return last_failure("RemoveDirectoryW");
    }
    return fail(windows_file_error("DeleteFileW", code));
}

Status<FileError> remove_tree(const fs::path& path) {
    const SteadyClock clock;
    return remove_tree(path, clock);
}

Status<FileError> remove_tree(const fs::path& path, const MonotonicClock& clock) {
    auto opened = retry_while_held(clock, [&]() -> Result<File, FileError> {
        const HANDLE handle = open_path(path, DELETE | FILE_LIST_DIRECTORY | FILE_WRITE_ATTRIBUTES | attribute_access,
                                        OPEN_EXISTING, own_entry);
        if (handle == INVALID_HANDLE_VALUE) return fail(last_windows_file_error("CreateFileW"));
        return FileAccess::adopt(handle);
    });
    if (!opened) {
        if (opened.error().kind == FileErrorKind::NotFound) return {};
        return opened.failure();
    }
    OwnAttributes own;
    return remove_opened(FileAccess::handle(*opened), read_own_attributes(path, own) == ERROR_SUCCESS ? own.attributes : 0,
                         clock);
}

fs::path path_from_utf8(std::string_view text) { return fs::path(utf16::from_wtf8(text)); }

std::string path_to_utf8(const fs::path& path) { return utf16::to_wtf8(path.native()); }

}  // namespace platform
