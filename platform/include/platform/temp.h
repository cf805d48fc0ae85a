// Temporary files and folders with random names in a chosen folder, removed
// when dropped unless kept, and moved over a target in one step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/result.h"

namespace platform {

// Draws names of ASCII letters and digits. The names only have to be new in
// their folder, so an ordinary generator serves; security values come from
// the system's cryptographic source instead.
class NameGenerator {
public:
    NameGenerator();  // seeded from std::random_device
    explicit NameGenerator(std::uint64_t seed);

    std::string draw(std::size_t length);

private:
    std::mt19937_64 engine_;
};

// How a temporary name is formed: prefix, random part, suffix.
struct TempName {
    std::string prefix;
    std::string suffix;
    std::size_t random_length = 6;

    // Whether `name` is one that this form can draw.
    bool matches(std::string_view name) const;
};

// A new file (created new, never overwriting; a taken name is drawn again),
// removed when dropped unless kept or persisted.
class TempFile {
public:
    [[nodiscard]] static Result<TempFile, FileError> create_in(const std::filesystem::path& folder,
                                                               const TempName& name, NameGenerator& names);
    [[nodiscard]] static Result<TempFile, FileError> create_in(const std::filesystem::path& folder,
                                                               const TempName& name);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    File& file() { return file_; }
    // The current name; after a persist, the target.
    const std::filesystem::path& path() const { return path_; }

    // Leaves the file in place when dropped.
    void keep() { owned_ = false; }
    // Renames over `target`, replacing it. On failure the file stays owned
    // and is removed when dropped.
    Status<FileError> persist_to(const std::filesystem::path& target);
    // Renames to `target` only when nothing has that name (AlreadyExists otherwise).
    Status<FileError> persist_no_replace(const std::filesystem::path& target);

private:
    TempFile(File file, std::filesystem::path path) : file_(std::move(file)), path_(std::move(path)) {}
    void release();

    File file_;
    std::filesystem::path path_;
    bool owned_ = true;
};

// A new folder, removed with its contents when dropped unless kept or persisted.
class TempDir {
public:
    [[nodiscard]] static Result<TempDir, FileError> create_in(const std::filesystem::path& folder,
                                                              const TempName& name, NameGenerator& names);
    [[nodiscard]] static Result<TempDir, FileError> create_in(const std::filesystem::path& folder,
                                                              const TempName& name);
    // The same, marked in use for as long as this object lives, so that
    // `remove_abandoned_temp_dirs` leaves it alone. A kept folder loses its
    // mark when dropped.
    [[nodiscard]] static Result<TempDir, FileError> create_marked_in(const std::filesystem::path& folder,
                                                                     const TempName& name);

    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }

    void keep() { owned_ = false; }
    // Renames the folder to `target` only when nothing has that name
    // (AlreadyExists otherwise); it stays owned under its new name. An
    // unmarked folder only: on Windows a mark refuses renames.
    Status<FileError> move_to(const std::filesystem::path& target);

    // Renames the folder to `target`, which must be missing (here an empty
    // folder is replaced as well; MoveFileEx replaces no folder). On Windows
    // a marked folder cannot be moved: its mark refuses renames. On failure
    // the folder stays owned.
    Status<FileError> persist_to(const std::filesystem::path& target);

private:
    explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
    void release();

    std::filesystem::path path_;
    bool owned_ = true;
    File mark_;  // open while the folder is marked in use
};

// At most this many folders are looked at by one call below.
inline constexpr std::size_t max_abandoned_temp_dirs = 64;

// Removes the marked folders of `name`'s form in `folder` whose process has
// died without removing them: real folders of the current user (a link at
// such a name is left alone, never followed) that nobody marks any more. A
// folder of that form made without a mark counts as abandoned. Failures are
// ignored: what stays is tried again next time.
//
// Here the mark is a whole-file lock on a descriptor of the folder; on
// Windows it is a handle on the folder that denies deletion to other handles,
// and the sweep passes over a folder it cannot open for deletion.
void remove_abandoned_temp_dirs(const std::filesystem::path& folder, const TempName& name);

// Removes the files of `name`'s form in `folder` that writers killed before
// they renamed them left: regular files of the current user; a link at such
// a name is left alone, never followed. For a caller that alone writes such
// files there, since a live writer's file is not told apart. Failures are
// ignored.
void remove_abandoned_temp_files(const std::filesystem::path& folder, const TempName& name);

}  // namespace platform
