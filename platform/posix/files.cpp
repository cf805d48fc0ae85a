// Files on Linux: every descriptor is opened with O_CLOEXEC so that children
// started while the hub holds files and locks inherit none of them.
#include "platform/files.h"

#include "file_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>

namespace platform {
namespace fs = std::filesystem;

namespace {

int open_flags(const OpenOptions& options) {
    int flags = O_CLOEXEC;
    switch (options.mode) {
        case OpenMode::ReadOnly: flags |= O_RDONLY; break;
        // O_EXCL makes the existence check and the creation one step: a name already taken, even
        // by a dangling link, fails with EEXIST, which file_error reports as AlreadyExists.
        case OpenMode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
        // There is no O_TRUNC, so an existing file keeps its contents.
        case OpenMode::OpenOrCreate: flags |= O_RDWR | O_CREAT; break;
    }
    // This covers only the last part of the path; links in the folders before it are still
    // followed.
    if (options.final_link == FinalLink::Refuse) flags |= O_NOFOLLOW;
    // Reads of a regular file never wait either way; O_NONBLOCK only keeps
    // the open (and later reads) of a FIFO or device from waiting.
    if (options.wait == OpenWait::Never) flags |= O_NONBLOCK;
    return flags;
}

// Reads errno, so it must come directly after the failed call, before anything that could
// overwrite it.
Status<FileError> last_failure(std::string_view call) { return fail(file_error(call, errno)); }

constexpr mode_t owner_only_folder = 0700;

bool is_dot_entry(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Owns a DIR stream (and the descriptor under it).
class DirStream {
public:
    explicit DirStream(DIR* dir) : dir_(dir) {}
    DirStream(const DirStream&) = delete;
    DirStream& operator=(const DirStream&) = delete;
    ~DirStream() { if (dir_ != nullptr) closedir(dir_); }
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

// On success the returned stream owns the descriptor, and closedir releases both; the caller wraps
// it in a DirStream at once.
Result<DIR*, FileError> open_dir_stream(int parent, const char* name, int extra_flags) {
    const int descriptor = openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extra_flags);
    if (descriptor < 0) return fail(file_error("openat", errno));
    DIR* dir = fdopendir(descriptor);
    if (dir == nullptr) {
        // Saved first because close may change errno.
        const int code = errno;
        ::close(descriptor);
        return fail(file_error("fdopendir", code));
    }
    return dir;
}

// Removes `name` in the folder `parent`. A link or file goes with unlink, a
// folder is opened without following a link (a swap to a link in between
// fails instead of leading elsewhere), emptied, then removed.
Status<FileError> remove_entry_at(int parent, const char* name) {
    if (unlinkat(parent, name, 0) == 0) return {};
    // An entry that is already gone counts as removed, so another process deleting the same tree
    // does no harm.
    if (errno == ENOENT) return {};
    // Linux answers EISDIR when unlink meets a folder; any other code is a real failure and ends
    // the removal.
    if (errno != EISDIR) return last_failure("unlinkat");

    auto opened = open_dir_stream(parent, name, O_NOFOLLOW);
    if (!opened) return opened.failure();
    DirStream dir(*opened);
    const int folder = dirfd(dir.get());
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is cleared on each pass because the recursive removal below may leave it set.
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return last_failure("readdir");
            break;
        }
        if (is_dot_entry(entry->d_name)) continue;
        // Names are resolved against the open folder, not a full path, so renaming a parent
        // meanwhile cannot lead elsewhere. The first failure stops the walk, and what was removed
        // before it stays removed.
        auto removed = remove_entry_at(folder, entry->d_name);
        if (!removed) return removed;
    }
    if (unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT) return last_failure("unlinkat");
    return {};
}

}  // namespace

// Turns an errno value into the kinds callers branch on; every code not listed here, such as
// ENOTDIR or ELOOP, stays Other and is told apart only by its message.
FileError file_error(std::string_view call, int code) {
    FileErrorKind kind = FileErrorKind::Other;
    if (code == ENOENT) kind = FileErrorKind::NotFound;
    if (code == EEXIST) kind = FileErrorKind::AlreadyExists;
    if (code == EPIPE) kind = FileErrorKind::BrokenPipe;
    Error error = os_error(call, code);
    return FileError{kind, std::move(error.message), std::move(error.call)};
}

Result<File, FileError> File::open(const fs::path& path, OpenOptions options) {
    int descriptor = -1;
    // A signal can interrupt an open that waits, as on a FIFO, so EINTR tries again. The
    // permissions matter only when the call creates the file, and the process umask still takes
    // bits away from them.
    do {
        descriptor = ::open(path.c_str(), open_flags(options), static_cast<mode_t>(options.permissions));
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return fail(file_error("open", errno));
    return File(descriptor);
}

// The value -1 marks a File that owns nothing, so the source's destructor closes nothing and the
// descriptor has one owner.
File::File(File&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }

File& File::operator=(File&& other) noexcept {
    // Without this test, assigning a File to itself would close its descriptor and lose it.
    if (this != &other) {
        close();
        descriptor_ = other.descriptor_;
        other.descriptor_ = -1;
    }
    return *this;
}

File::~File() { close(); }

bool File::is_open() const { return descriptor_ >= 0; }

void File::close() {
    // Linux releases the descriptor even when close reports EINTR, so it is never retried.
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
}

Result<FileStatus, FileError> File::status() const {
    struct stat info {};
    if (fstat(descriptor_, &info) != 0) return fail(file_error("fstat", errno));
    FileStatus status;
    if (S_ISREG(info.st_mode)) status.kind = FileKind::Regular;
    if (S_ISDIR(info.st_mode)) status.kind = FileKind::Directory;
    // Set before the stamp, which copies it.
    status.size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    // Device and inode identify the file, while change time and size show whether it was altered.
    // The time is one count of nanoseconds: 2 s and 5 ns give 2,000,000,005. A change of mode or
    // owner moves it too, not just a write.
    status.stamp = FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                             static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec,
                             status.size};
    return status;
}

Result<std::size_t, FileError> File::read(std::span<unsigned char> buffer) {
    for (;;) {
        const ssize_t count = ::read(descriptor_, buffer.data(), buffer.size());
        // A count of 0 means the end of the file, or an empty buffer. A short count is passed on
        // as it is, so a caller that needs a full buffer must loop.
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno != EINTR) return fail(file_error("read", errno));
    }
}

Status<FileError> File::seek_to(std::uint64_t offset) {
    // off_t is signed, so a larger offset would turn negative in the cast below.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return fail(file_error("lseek", EINVAL));
    if (::lseek(descriptor_, static_cast<off_t>(offset), SEEK_SET) < 0) return last_failure("lseek");
    return {};
}

Status<FileError> File::write_all(std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(descriptor_, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return last_failure("write");
        }
        // write may take only part of the bytes: if 4 of 10 are taken, the next pass offers the
        // other 6. A later failure therefore leaves the earlier part in the file.
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
    return {};
}

Status<FileError> File::flush_to_disk() {
    if (fsync(descriptor_) != 0) return last_failure("fsync");
    return {};
}

Status<FileError> rename_replacing(const fs::path& from, const fs::path& to) {
    // Within one file system the target name is swapped in one step, so others see the old file or
    // the new one; across file systems the call fails.
    if (std::rename(from.c_str(), to.c_str()) != 0) return last_failure("rename");
    return {};
}

Status<FileError> rename_no_replace(const fs::path& from, const fs::path& to) {
    // The flag makes the kernel check and rename together, leaving no gap in which another process
    // could create the target. A taken name comes back as AlreadyExists.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return last_failure("renameat2");
    return {};
}

Status<FileError> flush_directory(const fs::path& folder) {
    // The parent of a bare file name is an empty path, which open would reject; it stands for the
    // current folder.
    const fs::path name = folder.empty() ? fs::path(".") : folder;
    const int descriptor = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return last_failure("open");
    const int result = fsync(descriptor);
    // Kept for the fsync failure below, since close may overwrite errno.
    const int code = errno;
    ::close(descriptor);
    if (result != 0) return fail(file_error("fsync", code));
    return {};
}

Result<DiskFlushBatch, FileError> DiskFlushBatch::start(const fs::path& folder) {
    // syncfs reports the write-back failures since this descriptor was opened.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return fail(file_error("open", errno));
    return DiskFlushBatch(FileAccess::adopt(descriptor));
}

Status<FileError> DiskFlushBatch::add(File file) {
    // Starting each file's write-back here would cost a disk request per small
    // file; the one flush in finish() writes them together.
    file.close();
    return {};
}

Status<FileError> DiskFlushBatch::finish() {
    // This flushes the whole file system that holds the folder, so it covers the added files only
    // if they lie on that same file system.
    if (syncfs(FileAccess::descriptor(folder_)) != 0) return last_failure("syncfs");
    return {};
}

Result<LinkKind, FileError> link_status(const fs::path& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        // ENOTDIR means an earlier part of the path is not a folder: with a regular file "a",
        // nothing can exist at "a/b", so that is Missing too.
        if (errno == ENOENT || errno == ENOTDIR) return LinkKind::Missing;
        return fail(file_error("lstat", errno));
    }
    // lstat does not follow a final link, so a link to a folder is Symlink here and not Directory.
    if (S_ISLNK(info.st_mode)) return LinkKind::Symlink;
    if (S_ISREG(info.st_mode)) return LinkKind::Regular;
    if (S_ISDIR(info.st_mode)) return LinkKind::Directory;
    return LinkKind::Other;
}

fs::path plain_path_form(const fs::path& path) { return path; }

Result<fs::path, FileError> final_path(const fs::path& path) {
    // O_PATH opens any kind of entry without reading it, so a FIFO cannot block here.
    const int descriptor = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (descriptor < 0) return fail(file_error("open", errno));
    // The kernel shows each open descriptor here as a link to its resolved path, with the links on
    // the way already followed.
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(link.c_str(), target.data(), target.size());
    const int code = errno;
    ::close(descriptor);
    if (length < 0) return fail(file_error("readlink", code));
    // readlink cuts a long target short without an error, so a completely filled buffer is taken
    // as cut: a result of PATH_MAX - 1 bytes passes, one of PATH_MAX is refused.
    if (static_cast<std::size_t>(length) >= target.size()) return fail(file_error("readlink", ENAMETOOLONG));
    target.resize(static_cast<std::size_t>(length));
    return fs::path(std::move(target));
}

Status<FileError> create_directories(const fs::path& path) {
    // Part by part from the root, each made owner-only; what exists is passed.
    fs::path partial;
    // For "/a/b/" the parts are "/", "a", "b" and an empty one, so mkdir is tried on "/", "/a" and
    // "/a/b"; the first gives EEXIST and is passed.
    for (const fs::path& part : path) {
        partial /= part;
        if (part.empty()) continue;  // a trailing separator
        if (mkdir(partial.c_str(), owner_only_folder) != 0 && errno != EEXIST) return last_failure("mkdir");
    }
    // EEXIST above is also what mkdir reports for a plain file, so the end result is checked. stat
    // follows links, so a link to a folder is accepted.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return last_failure("stat");
    if (!S_ISDIR(info.st_mode)) return fail(file_error("mkdir", EEXIST));
    return {};
}

Status<FileError> create_directory(const fs::path& path) {
    // Unlike create_directories, this needs an existing parent and fails with AlreadyExists when
    // the name is taken.
    if (mkdir(path.c_str(), owner_only_folder) != 0) return last_failure("mkdir");
    return {};
}

Result<DirectoryListing, FileError> list_directory(const fs::path& path, std::size_t max_entries) {
    auto opened = open_dir_stream(AT_FDCWD, path.c_str(), 0);
    if (!opened) return opened.failure();
    DirStream dir(*opened);
    DirectoryListing listing;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return fail(file_error("readdir", errno));
            break;
        }
        if (is_dot_entry(entry->d_name)) continue;
        // Tested before adding, so truncated is set only when one more entry really exists: with a
        // limit of 2, two entries give a full listing and a third sets it. Which names are kept
        // follows readdir's order, which is not sorted.
        if (listing.names.size() == max_entries) {
            listing.truncated = true;
            break;
        }
        listing.names.emplace_back(entry->d_name);
    }
    return listing;
}

Status<FileError> remove_file(const fs::path& path) {
    // A missing file fails with NotFound here, whereas remove_tree accepts it.
    if (unlink(path.c_str()) != 0) return last_failure("unlink");
    return {};
}

// A link given as the path is itself removed, and its target is left untouched.
Status<FileError> remove_tree(const fs::path& path) { return remove_entry_at(AT_FDCWD, path.c_str()); }

// No other process's descriptor keeps an entry from going here.
Status<FileError> remove_tree(const fs::path& path, const MonotonicClock&) { return remove_tree(path); }

fs::path path_from_utf8(std::string_view text) {
    // The char8_t view tells the path constructor that the bytes are UTF-8, whatever the locale.
    return fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string path_to_utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace platform
