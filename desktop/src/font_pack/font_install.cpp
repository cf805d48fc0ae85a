/*
 * Checks and installs the font pack folder, passing failures back as result values. One check, a
 * walk that refuses links followed by a comparison of each file with its manifest entry, serves
 * the status query, a pack found already present, the staged copy and the folder after its move.
 * An install runs in a fixed order: take the lock, sweep old temporary folders, verify the
 * archive, write its files into a staging folder, check them there, rename the folder into place
 * and check again. The pack's final name therefore never holds a half-written install.
 */
#include "font_pack/font_install.h"

#include <set>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/held_retry.h"
#include "platform/result.h"
#include "platform/sha256.h"
#include "platform/temp.h"

namespace font_pack {
namespace {

namespace fs = std::filesystem;
using platform::fail;
using platform::Result;
using platform::Status;

// A link counts as existing even when its target is gone, since only the path itself is looked at.
// A status that cannot be read counts as absent, so a false answer alone does not prove that the
// name is free; the install still relies on a rename that refuses to replace.
bool exists_unfollowed(const fs::path& path) {
    auto kind = platform::link_status(path);
    return kind && *kind != platform::LinkKind::Missing;
}

// The name of a file below `root` as the manifest writes it.
std::string relative_name(const fs::path& root, const fs::path& path) {
    // Reached when the pack path is itself a file and not a folder. The empty name is in no
    // expected set, so the walk reports an unexpected file.
    if (path == root) return {};
    std::string name = platform::path_to_utf8(path.lexically_relative(root));
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    return name;
}

// Compares names only, with an explicit stack in place of recursion; sizes and digests are checked
// afterwards. A folder adds nothing to the found set, which is why empty folders pass while a
// single unknown file fails.
Status<> walk_pack(const fs::path& root, std::span<const Entry> entries) {
    std::set<std::string, std::less<>> expected{std::string(manifest_file_name)};
    for (const Entry& entry : entries) expected.insert(entry.path);
    // The 100 spare places leave room for folders waiting on the stack beside the files. With 327
    // entries the limit is 427 paths, which stops the walk early in a folder filled with foreign
    // files.
    const std::size_t limit = entries.size() + 100;
    std::vector<fs::path> stack{root};
    std::set<std::string> found;
    while (!stack.empty()) {
        const fs::path path = std::move(stack.back());
        stack.pop_back();
        auto kind = platform::link_status(path);
        if (!kind) return kind.failure();
        if (*kind == platform::LinkKind::Symlink) return fail(installed_link_message);
        if (*kind == platform::LinkKind::Directory || *kind == platform::LinkKind::Missing) {
            // A missing path fails here with the system's text.
            auto listing = platform::list_directory(path, limit + 1);
            if (!listing) return listing.failure();
            for (const std::string& name : listing->names) stack.push_back(path / platform::path_from_utf8(name));
        } else {
            std::string name = relative_name(root, path);
            if (!expected.contains(name)) return fail(unexpected_installed_message);
            found.insert(std::move(name));
        }
        // Pending and found paths are counted together, after each step, so neither container can
        // keep growing on an oversized folder.
        if (stack.size() + found.size() > limit) return fail(too_many_paths_message);
    }
    // Each found name was checked against the expected set, so equal sizes mean equal sets. For
    // 327 entries both must hold 328 names, the manifest being the extra one.
    if (found.size() != expected.size()) return fail(incomplete_pack_message);
    return {};
}

// The whole of one pack file, which must be a regular file of exactly `size`
// bytes; anything else (a FIFO or device among them) fails with `refused`.
Result<std::string> read_pack_file(const fs::path& path, std::uint64_t size, std::string_view refused) {
    auto file = platform::File::open(path, {});
    if (!file) return file.failure();
    auto status = file->status();
    if (!status) return status.failure();
    // Type and size are read from the opened file, not from the path, so they describe the same
    // file whose bytes are read next.
    if (!status->is_regular() || status->size != size) return fail(refused);
    auto content = platform::read_all_capped(*file, static_cast<std::size_t>(size));
    if (!content) {
        // A file that grew after its status was read exceeds the cap; it gets the same refusal as
        // one that had the wrong size from the start.
        if (content.error().kind == platform::FileErrorKind::TooLarge) return fail(refused);
        return content.failure();
    }
    return std::move(*content);
}

// A wrong size and a wrong digest give the same message, and the size is compared first, so a file
// of the wrong length is refused without being hashed.
Status<> check_file(const fs::path& path, const Entry& entry) {
    auto content = read_pack_file(path, entry.bytes, installed_checksum_message);
    if (!content) return content.failure();
    if (platform::sha256_hex(std::string_view(*content)) != entry.sha256) return fail(installed_checksum_message);
    return {};
}

// The counts are the constants 34 and 259, whatever entries were installed, so a small test pack
// reports them too.
FontPackInfo pack_info(fs::path path, bool already_installed) {
    return {std::move(path), static_cast<std::uint32_t>(pack_family_count),
            static_cast<std::uint32_t>(pack_font_file_count), already_installed};
}

// Used both to create staging folders and to sweep them. The two must agree, or folders left by a
// killed install would no longer be found.
platform::TempName staging_name() { return {.prefix = std::string(staging_prefix), .suffix = {}}; }

// Under the install lock no other install stages, and a live download's
// folder is marked: what the sweeps find, killed or closed jobs left.
void remove_killed_jobs_leftovers(const fs::path& font_folder) {
    // A root folder has no separate parent, so there is no place beside it to sweep. Staging
    // refuses the same case with an error, while the sweep just passes over it.
    const fs::path parent = font_folder.parent_path();
    if (!parent.empty() && parent != font_folder) platform::remove_abandoned_temp_dirs(parent, staging_name());
    // Sweeping is a courtesy to the disk: if the temporary folder cannot be found, the install
    // goes on without it.
    if (auto temp = platform::temp_folder()) {
        platform::remove_abandoned_temp_dirs(*temp, download_folder_form());
    }
}

void report(FontInstallObserver* observer, FontInstallStep step) {
    if (observer != nullptr) observer->reached(step);
}

// Every file created new and on disk before it is closed. Each file
// is flushed on its own: a flush of the whole file system waits for every
// other writer on the machine. The archive gives one file at a time, so the
// files are never all in memory at once.
Status<> write_files(const fs::path& staging, CheckedFontArchive& archive, FontInstallObserver* observer) {
    // A failure returned from this visitor ends the archive's walk and becomes the result. A walk
    // can also fail after its last file, when the archive changed since its check, so the staged
    // files count for nothing until this returns success.
    return archive.for_each_file([&](std::string_view name, std::span<const unsigned char> content) -> Status<> {
        // The pack's names use "/"; a folder in its extended-length form
        // ("\\?\") takes only the system's own separator.
        const fs::path target = staging / platform::path_from_utf8(name).make_preferred();
        if (auto made = platform::create_directories(target.parent_path()); !made) return made.failure();
        // Creating new means that two archive names landing on one file, for instance on a file
        // system that ignores letter case, fail here instead of overwriting each other.
        auto file = platform::File::open(target, {.mode = platform::OpenMode::CreateNew,
                                                  .final_link = platform::FinalLink::Refuse});
        if (!file) return file.failure();
        if (auto written = file->write_all(content); !written) return written.failure();
        if (auto flushed = file->flush_to_disk(); !flushed) return flushed.failure();
        file->close();
        report(observer, FontInstallStep::FileWritten);
        return {};
    });
}

// The checked archive's files in a new staging folder beside
// the font folder. The archive is released when this returns, before the
// staged files are read back.
Result<platform::TempDir> stage_archive(const fs::path& archive_path, std::span<const Entry> entries,
                                        const ArchiveIdentity& identity, const fs::path& font_folder,
                                        FontInstallObserver* observer) {
    // Verified before any folder is made, so a refused archive leaves no staging folder behind.
    auto archive = verify_font_archive(archive_path, entries, identity);
    if (!archive) return archive.failure();
    report(observer, FontInstallStep::ArchiveVerified);
    const fs::path parent = font_folder.parent_path();
    if (parent.empty() || parent == font_folder) return fail(font_parent_message);
    // The staging folder sits next to the font folder, not inside it, so unfinished fonts never
    // appear among the user's fonts, and the later move is a rename instead of a copy.
    auto staging = platform::TempDir::create_in(parent, staging_name());
    if (!staging) return staging.failure();
    if (auto written = write_files(staging->path(), *archive, observer); !written) return written.failure();
    return std::move(*staging);
}

}  // namespace

Result<fs::path> user_font_dir() {
    auto local = platform::local_app_data();
    if (!local) return fail(font_dir_unavailable_message);
    return *local / "Microsoft" / "Windows" / "Fonts";
}

Status<> verify_installed_fonts(const fs::path& root, std::span<const Entry> entries) {
    // The walk comes first, so links and stray files are refused before any file is opened and
    // read.
    if (auto walked = walk_pack(root, entries); !walked) return walked;
    const std::string_view manifest = built_in_manifest_text();
    auto installed = read_pack_file(root / manifest_file_name, manifest.size(), installed_manifest_message);
    if (!installed) return installed.failure();
    if (*installed != manifest) return fail(installed_manifest_message);
    for (const Entry& entry : entries) {
        const fs::path file = root / platform::path_from_utf8(entry.path).make_preferred();
        if (auto checked = check_file(file, entry); !checked) return checked;
    }
    return {};
}

Result<std::optional<FontPackInfo>> font_pack_status() {
    auto folder = user_font_dir();
    if (!folder) return folder.failure();
    const fs::path pack = *folder / pack_folder_name;
    // Only a missing name means "not installed". A link, a plain file or a damaged folder under
    // that name goes on to the check and comes back as a failure.
    if (!exists_unfollowed(pack)) return std::optional<FontPackInfo>();
    auto manifest = load_font_manifest();
    if (!manifest) return manifest.failure();
    if (auto checked = verify_installed_fonts(pack, manifest->files); !checked) return checked.failure();
    return std::optional<FontPackInfo>(pack_info(pack, true));
}

Result<FontPackInfo> install_font_pack(const fs::path& archive_path) {
    auto manifest = load_font_manifest();
    if (!manifest) return manifest.failure();
    return install_font_pack_of(archive_path, manifest->files, {});
}

Result<FontPackInfo> install_font_pack_of(const fs::path& archive_path, std::span<const Entry> entries,
                                          ArchiveIdentity identity, FontInstallObserver* observer,
                                          const platform::MonotonicClock* clock) {
    auto folder = user_font_dir();
    if (!folder) return folder.failure();
    if (auto made = platform::create_directories(*folder); !made) return made.failure();
    // The folder is created first because only an existing one can be resolved. The lock, the
    // staging folder and the pack are all named from this one resolved path, so a redirected font
    // folder cannot split them between two places.
    auto resolved = platform::final_path(*folder);
    if (!resolved) return resolved.failure();
    // The pack is named to the user, and its files joined, in the plain form.
    *resolved = platform::plain_path_form(*resolved);

    const fs::path lock_path = *resolved / install_lock_name;
    if (auto kind = platform::link_status(lock_path);
        kind && (*kind == platform::LinkKind::Symlink || *kind == platform::LinkKind::Directory)) {
        return fail(invalid_lock_message);
    }
    auto lock_file = platform::File::open(lock_path, {.mode = platform::OpenMode::OpenOrCreate,
                                                      .final_link = platform::FinalLink::Refuse});
    if (!lock_file) return lock_file.failure();
    // The attempt does not wait: a second install gets its message at once. The lock and its file
    // are locals of this function, so they are held through the final check and released on every
    // return.
    auto lock = platform::try_lock(*lock_file);
    if (!lock) return fail(install_running_message);
    report(observer, FontInstallStep::Locked);
    remove_killed_jobs_leftovers(*resolved);

    const fs::path pack = *resolved / pack_folder_name;
    // Looked up under the lock, so a pack that another install has just finished is found here and
    // returned as already installed. A damaged pack is reported, neither repaired nor replaced.
    if (exists_unfollowed(pack)) {
        if (auto checked = verify_installed_fonts(pack, entries); !checked) return checked.failure();
        return pack_info(pack, true);
    }
    auto staging = stage_archive(archive_path, entries, identity, *resolved, observer);
    if (!staging) return staging.failure();
    // Reads the staged files back from their folder, so a fault in writing them is caught while
    // the pack's name is still unused.
    if (auto checked = verify_installed_fonts(staging->path(), entries); !checked) {
        return checked.failure();
    }
    report(observer, FontInstallStep::StagingChecked);
    // Saves a pointless move when the name has been taken. It cannot close the gap before the
    // rename, which is why the rename itself also refuses to replace.
    if (exists_unfollowed(pack)) return fail(destination_changed_message);
    // Never over anything that appeared meanwhile, not even an empty folder.
    const platform::SteadyClock steady;
    auto moved = platform::retry_while_held(clock != nullptr ? *clock : steady,
                                            [&] { return platform::rename_no_replace(staging->path(), pack); });
    if (!moved) {
        if (moved.error().kind == platform::FileErrorKind::AlreadyExists) return fail(destination_changed_message);
        return moved.failure();
    }
    // The rename has turned the staging folder into the pack, so its temporary owner must let go
    // of it before going out of scope.
    staging->keep();
    (void)platform::flush_directory(*resolved);
    report(observer, FontInstallStep::MovedIntoPlace);
    // A failure here is returned, but the pack folder stays in place; the next status query or
    // install finds it and checks it again.
    if (auto checked = verify_installed_fonts(pack, entries); !checked) return checked.failure();
    return pack_info(pack, false);
}

}  // namespace font_pack
