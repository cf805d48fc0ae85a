/*
 * Creates temporary files and folders under random names and removes them when their owner object
 * goes away. Creation draws names until one is free; the objects then carry the path and an owned_
 * flag, which moves from object to object and is cleared when the entry is persisted. A separate
 * sweep deletes leftover files, recognising them by the same name pattern that creation uses.
 */
#include "platform/temp.h"

#include <algorithm>
#include <string_view>

#include "platform/file_owner.h"
#include "temp_mark.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

// Shared by draw and matches: a character missing here would make the sweep pass over files whose
// names contain it.
constexpr std::string_view name_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// A taken name is drawn again; the bound only keeps a folder that refuses
// every name (or a broken generator) from looping for ever.
constexpr int max_name_draws = 1024;

fs::path draw_path(const fs::path& folder, const TempName& name, NameGenerator& names) {
    return folder / path_from_utf8(name.prefix + names.draw(name.random_length) + name.suffix);
}

// Calls `create(path)` with fresh names until one is not taken.
template <class Create>
auto create_with_new_name(const fs::path& folder, const TempName& name, NameGenerator& names, Create create)
    -> decltype(create(fs::path())) {
    for (int draw = 1;; ++draw) {
        auto created = create(draw_path(folder, name, names));
        // Only a taken name leads to another draw. Success, any other error and the last allowed
        // draw all return what create gave, so a caller can still see AlreadyExists after 1024
        // draws.
        if (created || created.error().kind != FileErrorKind::AlreadyExists || draw == max_name_draws) return created;
    }
}

}  // namespace

bool TempName::matches(std::string_view name) const {
    // The exact length keeps prefix and suffix from overlapping and makes the substr below cover
    // just the random part: prefix "ab", 3 random characters and suffix ".t" match only names of 7
    // characters.
    if (name.size() != prefix.size() + random_length + suffix.size()) return false;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
    const std::string_view random = name.substr(prefix.size(), random_length);
    return std::all_of(random.begin(), random.end(),
                       [](char c) { return name_alphabet.find(c) != std::string_view::npos; });
}

NameGenerator::NameGenerator() : engine_(std::random_device{}()) {}

// The same seed gives the same sequence of names, in contrast to the default constructor, which
// seeds from random_device.
NameGenerator::NameGenerator(std::uint64_t seed) : engine_(seed) {}

std::string NameGenerator::draw(std::size_t length) {
    // Both bounds are included, hence the size less one.
    std::uniform_int_distribution<std::size_t> pick(0, name_alphabet.size() - 1);
    std::string text(length, '\0');
    for (char& c : text) c = name_alphabet[pick(engine_)];
    return text;
}

Result<TempFile, FileError> TempFile::create_in(const fs::path& folder, const TempName& name, NameGenerator& names) {
    return create_with_new_name(folder, name, names, [](const fs::path& path) -> Result<TempFile, FileError> {
        // CreateNew makes the test for a taken name and the creation one step, so two processes
        // drawing the same name cannot both get the file.
        auto file = File::open(path, OpenOptions{OpenMode::CreateNew, FinalLink::Refuse});
        if (!file) return file.failure();
        return TempFile(std::move(*file), path);
    });
}

Result<TempFile, FileError> TempFile::create_in(const fs::path& folder, const TempName& name) {
    NameGenerator names;
    return create_in(folder, name, names);
}

TempFile::TempFile(TempFile&& other) noexcept
    : file_(std::move(other.file_)), path_(std::move(other.path_)), owned_(other.owned_) {
    // Only one object may own the path; otherwise the moved-from one would delete the file in its
    // destructor.
    other.owned_ = false;
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        // The file held so far is closed and removed before its path is overwritten, as nothing
        // else would remove it later.
        release();
        file_ = std::move(other.file_);
        path_ = std::move(other.path_);
        owned_ = other.owned_;
        other.owned_ = false;
    }
    return *this;
}

TempFile::~TempFile() { release(); }

void TempFile::release() {
    // Closed first: Windows cannot remove a file that is still open.
    file_.close();
    if (owned_) (void)remove_file(path_);
    owned_ = false;
}

// On success the file belongs to the caller: path_ follows it and the destructor only closes the
// handle. On failure nothing changes, so the temporary file is still removed later.
Status<FileError> TempFile::persist_to(const fs::path& target) {
    auto moved = rename_replacing(path_, target);
    if (!moved) return moved;
    path_ = target;
    owned_ = false;
    return {};
}

// Same transfer of ownership as persist_to, but through rename_no_replace, for a target that must
// not be overwritten.
Status<FileError> TempFile::persist_no_replace(const fs::path& target) {
    auto moved = rename_no_replace(path_, target);
    if (!moved) return moved;
    path_ = target;
    owned_ = false;
    return {};
}

Result<TempDir, FileError> TempDir::create_in(const fs::path& folder, const TempName& name, NameGenerator& names) {
    return create_with_new_name(folder, name, names, [](const fs::path& path) -> Result<TempDir, FileError> {
        auto created = platform::create_directory(path);
        if (!created) return created.failure();
        return TempDir(path);
    });
}

Result<TempDir, FileError> TempDir::create_in(const fs::path& folder, const TempName& name) {
    NameGenerator names;
    return create_in(folder, name, names);
}

// Like create_in, but the folder also gets a mark that it is in use, held in mark_ for the
// object's lifetime. Creating and marking are two steps, so a sweep can come between them.
Result<TempDir, FileError> TempDir::create_marked_in(const fs::path& folder, const TempName& name) {
    NameGenerator names;
    return create_with_new_name(folder, name, names, [](const fs::path& path) -> Result<TempDir, FileError> {
        auto created = platform::create_directory(path);
        if (!created) return created.failure();
        auto mark = detail::mark_folder_in_use(path);
        if (!mark) {
            // AlreadyExists: a sweep took the unmarked folder first, and removes it.
            if (mark.error().kind != FileErrorKind::AlreadyExists) (void)remove_tree(path);
            return mark.failure();
        }
        // Built only once the mark is held; until then no destructor would clean up, which is why
        // the failure branch removes the folder itself.
        TempDir made(path);
        made.mark_ = std::move(*mark);
        return made;
    });
}

TempDir::TempDir(TempDir&& other) noexcept
    : path_(std::move(other.path_)), owned_(other.owned_), mark_(std::move(other.mark_)) {
    other.owned_ = false;
}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        owned_ = other.owned_;
        mark_ = std::move(other.mark_);
        other.owned_ = false;
    }
    return *this;
}

TempDir::~TempDir() { release(); }

void TempDir::release() {
    // The mark is handed over before it is closed below. For a folder no longer owned, closing the
    // mark is all that happens.
    if (owned_) detail::remove_marked_folder(path_, mark_);
    owned_ = false;
    mark_.close();
}

// Moves the folder but keeps ownership, unlike persist_to: it is still removed at its new path
// when the object goes away.
Status<FileError> TempDir::move_to(const fs::path& target) {
    auto moved = rename_no_replace(path_, target);
    if (moved) path_ = target;
    return moved;
}

Status<FileError> TempDir::persist_to(const fs::path& target) {
    auto moved = rename_replacing(path_, target);
    if (!moved) return moved;
    path_ = target;
    owned_ = false;
    return {};
}

// Deletes only regular files that have the name pattern and belong to the current user. Entries
// that fail a check or cannot be examined are skipped, and the sweep goes on without reporting
// errors.
void remove_abandoned_temp_files(const fs::path& folder, const TempName& name) {
    for (const std::string& entry : detail::names_of_form(folder, name)) {
        const fs::path path = folder / path_from_utf8(entry);
        auto file = File::open(path, OpenOptions{OpenMode::ReadOnly, FinalLink::Refuse});
        if (!file) continue;  // a link, or gone
        // Type and owner are read from the open file, so both describe the same file even if the
        // name is given to another meanwhile.
        auto status = file->status();
        if (!status || !status->is_regular()) continue;
        const auto mine = owned_by_current_user(*file);
        if (!mine || !*mine) continue;
        // Closed first: Windows cannot remove a file that is still open.
        file->close();
        (void)remove_file(path);
    }
}

}  // namespace platform
