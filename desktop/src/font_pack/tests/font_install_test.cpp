/*
 * Installs font packs into a scratch LOCALAPPDATA and checks that a pack is either wholly there or
 * not there at all. Small archives with one fault each go through install_font_pack_of with their
 * own entry list, while the published archive goes through install_font_pack and the built-in
 * manifest. Later tests spoil an installed pack, hold the install lock, or start a separate
 * installer program that ends itself at a chosen step. Most checks compare the exact error text
 * and then look at the pack and staging folders, which must agree with the reported result.
 */
#include "font_pack/font_install.h"

#include <gtest/gtest.h>

#include "bounded_run.h"
#include "pack_fixture.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/temp.h"


#include <array>
#include <csignal>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "result_checks.h"
#include "test_environment.h"
#include "test_system.h"

namespace font_pack_test {
namespace {

using font_pack::font_pack_status;
using font_pack::install_font_pack;
using font_pack::install_font_pack_of;

class FontInstall : public PackTest {
protected:
    // The size and digest are taken from the very archive being installed, so the check of the
    // archive as a whole passes even for a faulty one, and the refusal has to come from a later
    // check. The local digest is filled by identity_of and stays alive until the install returns.
    platform::Result<font_pack::FontPackInfo> install_small(const std::string& name) {
        std::string digest;
        return install_font_pack_of(fault_archive(name), entries_, identity_of(fault_archive(name), digest));
    }
    // One list serves all the small packs; a faulty archive is one whose content departs from it.
    std::vector<font_pack::Entry> entries_ = small_pack_entries();
};

TEST_F(FontInstall, NoPackIsReportedAsNone) {
    auto status = font_pack_status();
    ASSERT_TRUE(succeeded(status));
    EXPECT_FALSE(status->has_value());
    // Asking for the status must not create the font folder as a side effect.
    EXPECT_FALSE(fs::exists(font_dir()));
}

TEST_F(FontInstall, UnsetLocalAppDataIsAnError) {
    platform_test::unset_env("LOCALAPPDATA");
    auto status = font_pack_status();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, font_pack::font_dir_unavailable_message);
}

TEST_F(FontInstall, ThePublishedArchiveBecomesTheWholePackInOneStep) {
    auto installed = install_font_pack(pack_archive());
    ASSERT_TRUE(succeeded(installed));
    EXPECT_FALSE(installed->already_installed);
    EXPECT_EQ(installed->family_count, 34u);
    EXPECT_EQ(installed->font_file_count, 259u);
    EXPECT_EQ(installed->path, pack());
    EXPECT_TRUE(staging_folders().empty());
    // The lock file stays behind after a finished install; its presence alone does not mean that
    // an install is running.
    EXPECT_TRUE(fs::is_regular_file(font_dir() / font_pack::install_lock_name));
    EXPECT_EQ(read_file(pack() / "manifest.json"), font_pack::built_in_manifest_text());

    auto status = font_pack_status();
    ASSERT_TRUE(succeeded(status));
    ASSERT_TRUE(status->has_value());
    // The flag is also set when the status check finds a pack, not only when an install does.
    EXPECT_TRUE((*status)->already_installed);

    // An intact pack is kept; the archive is not even looked at.
    auto again = install_font_pack(dir() / "no-such-archive.zip");
    ASSERT_TRUE(succeeded(again));
    EXPECT_TRUE(again->already_installed);
}

TEST_F(FontInstall, ArchiveFaultsInstallNothing) {
    // Each archive name is paired with the text it must fail with. In "manifest-changed" the
    // archive's own digest still matches, because install_small computes it afresh, so the
    // checksum of the single entry has to catch the change.
    const std::pair<const char*, std::string_view> cases[] = {
        {"dot-dot", font_pack::archive_path_message},  {"absolute", font_pack::archive_path_message},
        {"drive-letter", font_pack::archive_path_message}, {"duplicate", font_pack::archive_special_entry_message},
        {"symlink", font_pack::archive_special_entry_message}, {"fifo", font_pack::archive_special_entry_message},
        {"unknown", font_pack::archive_path_message},  {"missing", font_pack::archive_entries_message},
        {"crc", "CRC error"},                          {"manifest-changed", font_pack::entry_checksum_message},
    };
    for (const auto& [name, message] : cases) {
        auto installed = install_small(name);
        EXPECT_FALSE(installed) << name;
        // Reading the error of a successful result is not allowed, so an unexpected success moves
        // on to the next case.
        if (installed) continue;
        EXPECT_EQ(installed.error().message, message) << name;
        EXPECT_FALSE(fs::exists(pack())) << name;
        EXPECT_TRUE(staging_folders().empty()) << name;
    }
    // Only the size is given and it is the right one; the digest keeps its default, which does not
    // match this archive, so the refusal comes from the checksum.
    auto wrong_digest = install_font_pack_of(fault_archive("good"), entries_, {fs::file_size(fault_archive("good"))});
    ASSERT_FALSE(wrong_digest);
    EXPECT_EQ(wrong_digest.error().message, font_pack::archive_checksum_message);
    EXPECT_FALSE(fs::exists(pack()));
}

TEST_F(FontInstall, AnInstalledPackIsCheckedFileByFile) {
    // One way to damage a freshly installed pack. The function gets the pack folder, and planted
    // is false where the system cannot make what the case needs, which leaves the case out.
    struct Case {
        const char* name;
        void (*spoil)(const fs::path& pack);
        std::string_view message;  // empty: passes
        bool planted = true;
    };
    const Case cases[] = {
        {"empty folder", [](const fs::path& p) { fs::create_directories(p / "families" / "spare"); }, {}},
        {"extra file", [](const fs::path& p) { std::ofstream(p / "families" / "demo" / "x.txt") << "x"; },
         font_pack::unexpected_installed_message},
        {"deleted file", [](const fs::path& p) { fs::remove(p / "families" / "demo" / "OFL.txt"); },
         font_pack::incomplete_pack_message},
        {"same length", [](const fs::path& p) {
             // Opening for both reading and writing keeps the content, where writing alone would
             // empty the file. One byte is overwritten in place, so the length still matches and
             // only the digest can tell.
             std::fstream f(p / "families" / "demo" / "OFL.txt", std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(0);
             f.put('o');
         }, font_pack::installed_checksum_message},
        {"truncated", [](const fs::path& p) { fs::resize_file(p / "families" / "demo" / "OFL.txt", 10); },
         font_pack::installed_checksum_message},
        {"manifest", [](const fs::path& p) { std::ofstream(p / "manifest.json") << "{}"; },
         font_pack::installed_manifest_message},
        {"linked folder", [](const fs::path& p) {
             // The real files remain reachable through the link, so a check that followed it would
             // find every one of them; the link itself has to be refused.
             fs::rename(p / "families", p.parent_path() / "moved");
             fs::create_directory_symlink(p.parent_path() / "moved", p / "families");
         }, font_pack::installed_link_message, platform_test::makes_links},
        {"crowded", [](const fs::path& p) {
             // A spare empty folder is accepted, as the first case shows, so here it is the number
             // of paths that is refused.
             for (int i = 0; i < 428; ++i) fs::create_directory(p / ("d" + std::to_string(i)));
         }, font_pack::too_many_paths_message},
    };
    for (const Case& c : cases) {
        if (!c.planted) continue;
        SCOPED_TRACE(c.name);
        // Each case needs an intact pack to spoil, and an install never replaces a damaged one.
        // This also clears the "moved" folder of the linked case, which lies beside the pack and
        // not in it.
        fs::remove_all(local_dir());
        auto installed = install_small("good");
        EXPECT_TRUE(succeeded(installed));
        if (!installed) continue;
        c.spoil(pack());
        auto checked = font_pack::verify_installed_fonts(pack(), entries_);
        if (c.message.empty()) {
            EXPECT_TRUE(succeeded(checked)) << c.name;
            continue;
        }
        EXPECT_FALSE(checked) << c.name;
        if (checked) continue;
        EXPECT_EQ(checked.error().message, c.message) << c.name;
        // Never repaired: a new install reports the same and changes nothing.
        auto again = install_small("good");
        EXPECT_FALSE(again) << c.name;
        if (again) continue;
        EXPECT_EQ(again.error().message, c.message) << c.name;
    }
}

// A FIFO in place of the installed manifest: the status check and an
// install that meets the pack both refuse it at once instead of waiting for
// a writer.
TEST_F(FontInstall, AFifoInPlaceOfTheManifestNeverHoldsTheCheck) {
    if (!platform_test::makes_fifos) GTEST_SKIP() << platform_test::no_fifos_reason;
    // The published pack is needed here, because font_pack_status takes no entry list and so
    // cannot be pointed at a small one.
    auto installed = install_font_pack(pack_archive());
    ASSERT_TRUE(succeeded(installed));
    const fs::path manifest = pack() / "manifest.json";
    fs::remove(manifest);
    ASSERT_TRUE(platform_test::make_fifo(manifest));
    struct Case {
        const char* name;
        std::function<std::string()> check;
    };
    const Case cases[] = {
        {"status", [] {
             auto status = font_pack_status();
             return status ? std::string("(no failure)") : status.error().message;
         }},
        {"install", [] {
             auto again = install_font_pack(pack_archive());
             return again ? std::string("(no failure)") : again.error().message;
         }},
    };
    for (const Case& c : cases) {
        std::string text;
        // Opening a FIFO for reading blocks until a writer opens it. Should a check hang, the last
        // callback plays that writer so the blocked reader can go on, and the test fails instead
        // of hanging.
        const bool ended = platform_test::ends_within([&] { text = c.check(); }, std::chrono::seconds(60),
                                                      [&] { platform_test::visit_fifo_as_writer(manifest); });
        EXPECT_TRUE(ended) << c.name << ": the check waited for the FIFO's writer";
        EXPECT_EQ(text, font_pack::installed_manifest_message) << c.name;
    }
}

TEST_F(FontInstall, TheLockRefusesASecondInstallAtOnce) {
    // The lock is held through a separate open of the file in this same process, so it has to
    // conflict between two opens and not only between two processes.
    auto held = hold_install_lock();
    ASSERT_TRUE(held);
    auto installed = install_small("good");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, font_pack::install_running_message);
    EXPECT_FALSE(fs::exists(pack()));
}

TEST_F(FontInstall, ALockThatIsAFolderIsRefused) {
    // This creates the font folder too, with a folder standing where the install would open its
    // lock file.
    fs::create_directories(font_dir() / font_pack::install_lock_name);
    auto installed = install_small("good");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, font_pack::invalid_lock_message);
}

}  // namespace
}  // namespace font_pack_test

namespace font_pack_test {
namespace {

// Runs the installing program to its end (or its death) and gives its exit
// code and what it wrote.
std::pair<int, std::string> run_installer(const std::string& step) {
    // The step is passed even when empty. The program uses the same empty text when the argument
    // is left out, so an empty step lets the install run to its end.
    platform::ChildCommand command{FONT_INSTALLER, {platform::path_to_utf8(pack_archive()), step}, {}};
    auto child = platform::ChildProcess::start_piped(command);
    EXPECT_TRUE(succeeded(child));
    if (!child) return {-1, {}};
    std::string output;
    // The output is read to its end before the wait, since a child that fills the pipe would
    // otherwise block and never exit. A read error ends the loop like the end of the output does.
    if (auto pipe = child->take_output()) {
        std::array<unsigned char, 4096> buffer{};
        for (;;) {
            auto got = pipe->read(buffer);
            if (!got || *got == 0) break;
            output.append(reinterpret_cast<const char*>(buffer.data()), *got);
        }
    }
    auto ended = child->wait_within(platform::SteadyClock(), std::chrono::seconds(120));
    EXPECT_TRUE(ended && *ended);
    // The code is -1 when the wait fails or the time runs out, which none of the callers expects,
    // so their own comparison fails too.
    return {ended && *ended ? **ended : -1, output};
}

class FontInstallProcess : public PackTest {};

TEST_F(FontInstallProcess, AKilledInstallLeavesNoPackOrTheWholePack) {
    // Each step is paired with whether a whole pack must be there after the kill. Only "moved"
    // comes after the pack has reached its final place; up to then the status must report none.
    const std::pair<const char*, bool> cases[] = {
        {"locked", false}, {"file", false}, {"staged", false}, {"moved", true},
    };
    for (const auto& [step, whole] : cases) {
        fs::remove_all(local_dir());
        EXPECT_EQ(run_installer(step).first, platform_test::killed_exit_code) << step;
        auto status = font_pack::font_pack_status();
        EXPECT_TRUE(succeeded(status)) << step;
        if (!status) continue;
        EXPECT_EQ(status->has_value(), whole) << step;
        // The next install goes through.
        auto installed = font_pack::install_font_pack(pack_archive());
        EXPECT_TRUE(succeeded(installed)) << step;
        if (!installed) continue;
        // After "moved" the next install finds the finished pack and keeps it; after the earlier
        // steps it has to install anew.
        EXPECT_EQ(installed->already_installed, whole) << step;
    }
}

// Killed installs leave their staging folders and closed downloads their
// folders; the next install, under the lock, removes them, but never a link
// named like one nor the folder of a download that still runs.
TEST_F(FontInstallProcess, TheNextInstallRemovesWhatKilledFontJobsLeft) {
    // Three killed installs in a row, yet one staging folder is left: each run clears its
    // predecessor's folder before it leaves its own.
    for (const char* step : {"file", "staged", "file"}) {
        EXPECT_EQ(run_installer(step).first, platform_test::killed_exit_code) << step;
    }
    EXPECT_EQ(staging_folders().size(), 1u) << "each killed install took the folder of the one before";
    const std::string download_form = std::string(font_pack::download_folder_prefix);
    // Made by hand without the mark of a running download, so it counts as left over and must go,
    // together with the partial archive in it.
    fs::create_directory(temp() / (download_form + "Ab12Cd"));
    write_text(temp() / (download_form + "Ab12Cd") / "fonts.zip", "cut short");
    // This one carries the mark, and the variable must live until the last check: the folder
    // belongs to it and goes with it.
    auto live = platform::TempDir::create_marked_in(temp(), {.prefix = download_form, .suffix = {}});
    ASSERT_TRUE(succeeded(live));
    std::set<std::string> temp_left{platform::path_to_utf8(live->path().filename())};
    std::vector<std::string> staging_left;
    // The links made below point here. If the cleanup followed one instead of leaving it alone,
    // the "keep" file would be lost.
    const fs::path outside = dir() / "outside";
    fs::create_directories(outside);
    write_text(outside / "keep", "keep");
    if (platform_test::makes_links) {
        staging_left.push_back(std::string(font_pack::staging_prefix) + "LnkLnk");
        fs::create_directory_symlink(outside, font_dir().parent_path() / staging_left.front());
        fs::create_directory_symlink(outside, temp() / (download_form + "LnkLnk"));
        temp_left.insert(download_form + "LnkLnk");
    }

    auto installed = font_pack::install_font_pack(pack_archive());
    ASSERT_TRUE(succeeded(installed));
    EXPECT_EQ(staging_folders(), staging_left);
    // The order of a directory listing is not specified, so the names are compared as sets.
    std::set<std::string> in_temp;
    for (const auto& item : fs::directory_iterator(temp())) in_temp.insert(platform::path_to_utf8(item.path().filename()));
    EXPECT_EQ(in_temp, temp_left);
    EXPECT_EQ(read_file(outside / "keep"), "keep");
}

TEST_F(FontInstallProcess, ASecondProcessIsRefusedWhileTheLockIsHeld) {
    {
        // The lock lasts until the end of this block, so the second run of the installer finds it
        // free and succeeds.
        auto held = hold_install_lock();
        ASSERT_TRUE(held);
        const auto [code, output] = run_installer("");
        // The installer exits with 3 on a failed install and writes nothing but the error text to
        // standard output, so the output can be compared whole.
        EXPECT_EQ(code, 3);
        EXPECT_EQ(output, font_pack::install_running_message);
        EXPECT_FALSE(fs::exists(pack()));
    }
    EXPECT_EQ(run_installer("").first, 0);
    auto status = font_pack::font_pack_status();
    ASSERT_TRUE(status && status->has_value());
}

}  // namespace
}  // namespace font_pack_test
