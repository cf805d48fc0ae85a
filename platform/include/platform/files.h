// Files: an owning handle, capped reads, whole-file replacement, renames that
// do or do not replace, entry kinds read without following links, folders.
// Paths are std::filesystem::path; text inside the hub is UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform {

class MonotonicClock;

// What a caller may need to tell apart; everything else is `Other` with the
// operating system's text.
enum class FileErrorKind {
    Other,
    NotFound,
    AlreadyExists,  // create-new or a rename without replace met an existing name
    TooLarge,       // a capped read met more bytes than its cap
    BrokenPipe,     // a read from a pipe whose writer has gone: the end of its data
    Held,           // another process's handle refuses the step for now (see platform/held_retry.h)
};

struct FileError {
    FileErrorKind kind = FileErrorKind::Other;
    std::string message;
    std::string call{};  // the system call that failed, for a developer only

    // Lets a file failure pass on as a plain error (`return r.failure();`).
    operator Error() const { return Error{message, call}; }
    bool operator==(const FileError&) const = default;
};

// The error of the OS call `call` that set `code` (errno here, GetLastError on
// Windows), with its kind.
FileError file_error(std::string_view call, int code);

// The fixed text of a capped read that met too many bytes.
inline constexpr std::string_view file_too_large_message = "File is larger than its read limit";

enum class OpenMode {
    ReadOnly,
    CreateNew,     // read and write; fails with AlreadyExists when the name is taken
    OpenOrCreate,  // read and write; an existing file keeps its contents
};

// Whether a symbolic link as the last part of the path is followed or refused.
enum class FinalLink { Follow, Refuse };

// Whether the open itself may wait: opening a FIFO for reading waits for a
// writer, and some devices wait too. An open never waits unless the caller
// allows it, so a FIFO planted where a file is read cannot hold the reader;
// the reader then refuses it by the kind its `File::status` reports.
enum class OpenWait { Allowed, Never };

struct OpenOptions {
    OpenMode mode = OpenMode::ReadOnly;
    FinalLink final_link = FinalLink::Follow;
    std::uint32_t permissions = 0600;  // for a file that is created; on Windows it takes its folder's rights
    OpenWait wait = OpenWait::Never;
};

enum class FileKind { Regular, Directory, Other };

// Which file an entry is and when its contents or attributes last changed:
// any write, truncation, permission change or replacement by another file
// gives a different stamp.
struct FileStamp {
    std::uint64_t volume = 0;
    std::uint64_t file_id = 0;
    std::int64_t changed_ns = 0;
    std::uint64_t size = 0;

    bool operator==(const FileStamp&) const = default;
};

struct FileStatus {
    FileKind kind = FileKind::Other;
    std::uint64_t size = 0;
    FileStamp stamp;

    bool is_regular() const { return kind == FileKind::Regular; }
    bool is_directory() const { return kind == FileKind::Directory; }
};

// An open file, closed when dropped. Never inherited by child processes.
class File {
public:
    [[nodiscard]] static Result<File, FileError> open(const std::filesystem::path& path, OpenOptions options);

    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool is_open() const;
    void close();

    Result<FileStatus, FileError> status() const;
    // Up to `buffer.size()` bytes from the current position; 0 at the end.
    Result<std::size_t, FileError> read(std::span<unsigned char> buffer);
    // Fills `buffer` unless the file ends first; the count read.
    Result<std::size_t, FileError> read_full(std::span<unsigned char> buffer);
    // Moves the position to `offset` bytes from the start.
    Status<FileError> seek_to(std::uint64_t offset);
    Status<FileError> write_all(std::span<const unsigned char> bytes);
    Status<FileError> write_all(std::string_view bytes);
    Status<FileError> flush_to_disk();

private:
    friend struct FileAccess;
#ifdef _WIN32
    explicit File(void* handle) : handle_(handle) {}

    void* handle_ = nullptr;  // the Win32 HANDLE
#else
    explicit File(int descriptor) : descriptor_(descriptor) {}

    int descriptor_ = -1;  // the POSIX descriptor
#endif
};

// Reads a freshly opened file to its end, refusing with TooLarge (text
// `file_too_large_message`) when the file's size is above `cap` or more than
// `cap` bytes arrive; at most `cap` + 1 bytes are ever read.
Result<std::string, FileError> read_all_capped(File& file, std::size_t cap);
Result<std::string, FileError> read_all_capped(const std::filesystem::path& path, std::size_t cap);

// Replaces the whole file in one step: a new temporary file in the same
// folder is filled, flushed to disk and renamed over `path`, then the folder
// is flushed. Readers see the old or the new contents, never a part. Once
// the rename is done the write succeeds, even when the folder flush fails.
// Temporary files that writes killed before their rename left there go
// first, so the folder's writers take turns (the caller's lock).
Status<FileError> write_file_replacing(const std::filesystem::path& path, std::string_view bytes);

// On Windows the target is replaced with POSIX semantics where the system
// has them (Windows 10 1607 and later, on NTFS): also while another process
// holds it open, as a scanner does for a moment after a write, where
// MoveFileExW is refused. Elsewhere (Wine among them) it is MoveFileExW.
Status<FileError> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);
// Fails with AlreadyExists, leaving both entries as they were, when `to` exists.
Status<FileError> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes a folder's entries (after a create or rename in it) to disk.
Status<FileError> flush_directory(const std::filesystem::path& folder);

// Many new files that must all be on disk, with their names, before a step
// that relies on them. Flushing them together costs one flush of the file
// system instead of one per file. On Linux `finish` flushes the file system
// that holds the folder once, and reports a write-back failure of any file
// written after `start`; a Win32 build flushes each file as it is added.
class DiskFlushBatch {
public:
    // Call before the files are written, so that their write-back failures
    // are among those `finish` reports.
    [[nodiscard]] static Result<DiskFlushBatch, FileError> start(const std::filesystem::path& folder);

    // Takes a file whose writing is done and closes it.
    Status<FileError> add(File file);
    // Returns once every added file and the entries naming them are on disk.
    Status<FileError> finish();

private:
    explicit DiskFlushBatch(File folder) : folder_(std::move(folder)) {}

    File folder_;  // open on the folder since `start`
};

// The kind of the entry itself, a link not followed.
enum class LinkKind { Missing, Regular, Directory, Symlink, Other };

// Missing when the entry or a folder above it does not exist.
Result<LinkKind, FileError> link_status(const std::filesystem::path& path);

// The path of the entry that `path` leads to, every link resolved, as the
// system names the opened entry. On Windows that is the extended-length form
// ("\\?\C:\x", "\\?\UNC\server\share\x"), the one form that names every
// entry whatever its name; a name longer than the longest path (32,767
// characters) is an error.
Result<std::filesystem::path, FileError> final_path(const std::filesystem::path& path);

// A name as a user reads it: on Windows without "\\?\" where the system
// reads the plain name back as the very same path, else as it is.
std::filesystem::path plain_path_form(const std::filesystem::path& path);

// Every folder the hub creates is for its user alone: 0700 here whatever the
// umask allows; on Windows a new folder inherits the per-user rights of the
// profile folder it is made in. Folders that exist already keep their rights.
//
// Creates the folder and any missing parents; an existing folder is fine.
Status<FileError> create_directories(const std::filesystem::path& path);
// Creates one new folder; AlreadyExists when the name is taken.
Status<FileError> create_directory(const std::filesystem::path& path);

struct DirectoryListing {
    std::vector<std::string> names;  // entry names as the system gives them, without "." and ".."
    bool truncated = false;          // more entries exist than were read
};

// Reads at most `max_entries` names, in the order the system returns them.
Result<DirectoryListing, FileError> list_directory(const std::filesystem::path& path, std::size_t max_entries);

// Removes the entry itself: a link goes, what it points at stays.
Status<FileError> remove_file(const std::filesystem::path& path);

// Removes a file, a link or a folder with everything in it. Links are removed
// as themselves, never followed. A missing path counts as removed. On
// Windows each entry goes with POSIX semantics where the system has them (its
// name at once, even while a scanner holds it), read-only files too, and an
// entry another process holds is tried again for a short time on `clock`
// (platform/held_retry.h) before its error stands.
Status<FileError> remove_tree(const std::filesystem::path& path);
Status<FileError> remove_tree(const std::filesystem::path& path, const MonotonicClock& clock);

// UTF-8 text to a path and back, the same on every system.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace platform
