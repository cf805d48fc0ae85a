/*
 * Tests the check of a font archive and the walk over its files, first with the real archive and
 * the built-in manifest, then with small archives that each carry one fault. The walk is shown to
 * be repeatable, to stop when its visitor fails and to notice a file written to after the check.
 * The fault tests expect a particular message for each refusal, so they also show which check
 * refused the archive.
 */
#include "font_pack/font_archive.h"

#include <gtest/gtest.h>

#include <fstream>

#include "pack_fixture.h"
#include "platform/sha256.h"
#include "platform/zip.h"
#include "result_checks.h"
#include "test_system.h"

namespace font_pack_test {
namespace {

using font_pack::verify_font_archive;

// Gives each test the scratch folder that dir() names, so copies and altered archives never touch
// the shared fixture.
class FontArchive : public platform_test::ScratchTest {};

// Each file the checked archive gives, in archive order, as its digest.
struct GivenFile {
    std::string name;
    std::string sha256;
};

// Keeps digests, not contents, so two walks can be compared without holding the unpacked pack in
// memory. A failed walk is recorded as a test failure, but the files given so far are still
// returned.
std::vector<GivenFile> given_files(font_pack::CheckedFontArchive& archive) {
    std::vector<GivenFile> given;
    auto walked = archive.for_each_file([&](std::string_view name, std::span<const unsigned char> content) {
        given.push_back({std::string(name), platform::sha256_hex(content)});
        return platform::Status<>{};
    });
    EXPECT_TRUE(succeeded(walked));
    return given;
}

TEST_F(FontArchive, ThePublishedArchivePassesAndGivesEveryFileWithItsContent) {
    auto manifest = font_pack::load_font_manifest();
    ASSERT_TRUE(succeeded(manifest));
    auto archive = verify_font_archive(pack_archive(), manifest->files);
    ASSERT_TRUE(succeeded(archive));
    const std::vector<GivenFile> given = given_files(*archive);
    // The 327 entries of the manifest and the manifest file itself.
    ASSERT_EQ(given.size(), 328u);
    EXPECT_EQ(given[0].name, "manifest.json");
    EXPECT_EQ(given[0].sha256, platform::sha256_hex(font_pack::built_in_manifest_text()));
    // Starts at 1 because the manifest at index 0 has no entry of its own and was compared with
    // the built-in text above.
    for (std::size_t i = 1; i < given.size(); ++i) {
        const font_pack::Entry* entry = font_pack::find_font_entry(manifest->files, given[i].name);
        ASSERT_NE(entry, nullptr) << given[i].name;
        EXPECT_EQ(given[i].sha256, entry->sha256) << given[i].name;
    }
    // A second walk gives the same again: nothing was used up by the first.
    const std::vector<GivenFile> again = given_files(*archive);
    ASSERT_EQ(again.size(), given.size());
    // The last file is compared because reaching it with the right content takes a complete second
    // walk.
    EXPECT_EQ(again.back().sha256, given.back().sha256);
}

// The checked archive is read from its file again when its files are taken:
// a write to the file since its digest was taken, even one that leaves every
// byte as it was, fails the walk.
TEST_F(FontArchive, AnArchiveFileWrittenToAfterItsCheckFailsTheWalk) {
    auto manifest = font_pack::load_font_manifest();
    ASSERT_TRUE(succeeded(manifest));
    // A copy, because this test writes to the archive and the other tests read the same fixture.
    const fs::path copy = dir() / "fonts.zip";
    fs::copy_file(pack_archive(), copy);
    auto archive = verify_font_archive(copy, manifest->files);
    ASSERT_TRUE(succeeded(archive));
    {
        // Opened for reading and writing without truncation, so the content stays. The block
        // closes the stream, which puts the write on the file before the walk begins.
        std::fstream file(copy, std::ios::binary | std::ios::in | std::ios::out);
        char first = 0;
        file.read(&first, 1);
        // Moves back to the start, so that the byte just read is written over itself and the
        // content stays the same.
        file.seekp(0);
        file.write(&first, 1);
        ASSERT_TRUE(file.good());
    }
    std::size_t visits = 0;
    auto walked = archive->for_each_file([&](std::string_view, std::span<const unsigned char>) {
        ++visits;
        return platform::Status<>{};
    });
    ASSERT_FALSE(walked);
    // The failure comes only after all 328 files were given. A visitor must therefore treat what
    // it received as provisional until the walk returns success, as the install does with its
    // staging folder.
    EXPECT_EQ(walked.error().message, font_pack::archive_checksum_message);
    EXPECT_EQ(visits, 328u) << "the bytes are unchanged, so every file still expands";
}

TEST_F(FontArchive, AVisitorsFailureEndsTheWalkAndIsReturned) {
    auto manifest = font_pack::load_font_manifest();
    ASSERT_TRUE(succeeded(manifest));
    auto archive = verify_font_archive(pack_archive(), manifest->files);
    ASSERT_TRUE(succeeded(archive));
    int visits = 0;
    auto walked = archive->for_each_file([&](std::string_view, std::span<const unsigned char>) -> platform::Status<> {
        // The third visit fails, so a count of exactly 3 shows that no further file was offered,
        // and the message shows that the visitor's own error came back unchanged.
        if (++visits == 3) return platform::fail("disk full");
        return {};
    });
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error().message, "disk full");
    EXPECT_EQ(visits, 3);
}

TEST_F(FontArchive, AFileThatIsNotThePublishedArchiveIsRefusedBeforeItsEntries) {
    auto manifest = font_pack::load_font_manifest();
    ASSERT_TRUE(succeeded(manifest));
    const std::string archive = read_file(pack_archive());
    std::string changed = archive;
    // Flipping one bit in the middle keeps the size, so this file passes the size check and only
    // the digest can refuse it. The longer and shorter files are one byte off and must fail on
    // size already.
    changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 1);
    write_text(dir() / "longer.zip", archive + "x");
    write_text(dir() / "shorter.zip", archive.substr(0, archive.size() - 1));
    write_text(dir() / "changed.zip", changed);
    fs::create_directory(dir() / "folder.zip");
    if (platform_test::makes_links) fs::create_symlink(pack_archive(), dir() / "link.zip");
    // A folder and a link get the size message too, even though the link points to the real
    // archive: it is refused as a link, not followed.
    const std::pair<const char*, std::string_view> cases[] = {
        {"longer.zip", font_pack::archive_size_message},  {"shorter.zip", font_pack::archive_size_message},
        {"folder.zip", font_pack::archive_size_message},  {"link.zip", font_pack::archive_size_message},
        {"changed.zip", font_pack::archive_checksum_message},
    };
    for (const auto& [name, message] : cases) {
        // The link's own status is asked, without following it, so a case is skipped only where
        // the link was never made.
        if (!fs::exists(fs::symlink_status(dir() / name))) continue;  // a link, where none can be made
        auto files = verify_font_archive(dir() / name, manifest->files);
        EXPECT_FALSE(files) << name;
        if (files) continue;
        EXPECT_EQ(files.error().message, message) << name;
    }
    auto missing = verify_font_archive(dir() / "missing.zip", manifest->files);
    ASSERT_FALSE(missing);
    // A missing file must carry the system's error text and not one of the archive messages.
    EXPECT_NE(missing.error().message.find("(os error"), std::string::npos) << missing.error().message;
}

struct FaultCase {
    const char* pack;
    std::string_view message;  // empty: the reader's own text
};

// Small packs whose own size and digest are given, so the entry checks run.
TEST_F(FontArchive, EveryEntryFaultIsRefusedWithItsText) {
    const auto entries = small_pack_entries();
    // Guards the fixture: the count of four files further down depends on these three entries.
    ASSERT_EQ(entries.size(), 3u);
    // The bad paths, special entries, wrong entry sets and damaged contents each have their own
    // message, so a fault caught by the wrong check fails the test.
    const FaultCase cases[] = {
        {"dot-dot", font_pack::archive_path_message},
        {"absolute", font_pack::archive_path_message},
        {"drive-letter", font_pack::archive_path_message},
        {"cp437-name", font_pack::archive_path_message},
        {"cp437-name-utf8-flag", font_pack::archive_path_message},
        {"unknown", font_pack::archive_path_message},
        {"duplicate", font_pack::archive_special_entry_message},
        {"symlink", font_pack::archive_special_entry_message},
        {"fifo", font_pack::archive_special_entry_message},
        {"folder", font_pack::archive_special_entry_message},
        {"missing", font_pack::archive_entries_message},
        {"extra", font_pack::archive_entries_message},
        {"manifest-changed", font_pack::entry_checksum_message},
        {"crc", {}},
        {"bzip2", platform::zip::unsupported_method_message},
    };
    for (const FaultCase& c : cases) {
        std::string digest;
        // The identity is taken from the faulty archive itself; with the real archive's size and
        // digest, each case would be refused before its entries were looked at.
        auto files = verify_font_archive(fault_archive(c.pack), entries, identity_of(fault_archive(c.pack), digest));
        EXPECT_FALSE(files) << c.pack;
        // An archive wrongly accepted has no error to read, so the loop records the failure and
        // moves on to the next case.
        if (files) continue;
        if (c.message.empty()) {
            // The text for a damaged checksum comes from the zip reader, so only the word "CRC" is
            // required of it.
            EXPECT_NE(files.error().message.find("CRC"), std::string::npos) << files.error().message;
        } else {
            EXPECT_EQ(files.error().message, c.message) << c.pack;
        }
    }
    std::string digest;
    // The faultless pack, checked against the same entries, shows that the refusals above come
    // from the faults and not from the fixture's entries.
    auto good = verify_font_archive(fault_archive("good"), entries, identity_of(fault_archive("good"), digest));
    ASSERT_TRUE(succeeded(good));
    const std::vector<GivenFile> given = given_files(*good);
    // Three entries and the manifest, which again comes first and is skipped by the loop.
    ASSERT_EQ(given.size(), 4u);
    for (std::size_t i = 1; i < given.size(); ++i) {
        const font_pack::Entry* entry = font_pack::find_font_entry(entries, given[i].name);
        ASSERT_NE(entry, nullptr) << given[i].name;
        EXPECT_EQ(given[i].sha256, entry->sha256) << given[i].name;
    }
}

}  // namespace
}  // namespace font_pack_test
