/*
 * Plants copies of an app in a scratch folder, managed or as a Windows Installer would leave them,
 * and checks which copy detection reports or with what error text. The expected results follow a
 * pattern: the newest readable copy is reported, a tie goes to the managed one, and a failure in
 * one place shows only when the other place yields no copy. The same folders feed the assistant's
 * version gate and the snapshot of the whole app table. Table cases share one scratch folder, so
 * the loops empty it, plant the case and only then call the code under test.
 */
#include "packages/installed_state.h"

#include <gtest/gtest.h>

#include <functional>

#include "bounded_run.h"
#include "installed_fixture.h"
#include "packages/managed_exe.h"
#include "packages/managed_install_record.h"
#include "packages/provenance.h"
#include "result_checks.h"
#include "test_system.h"

namespace {

namespace fs = std::filesystem;
using packages::InstalledApp;
using packages_test::ImageHeader;

class InstalledStateTest : public packages_test::InstalledFixture {};

// What detection should give for one case. With an empty `error` it must succeed, and an empty
// `copy` then means that no copy was found, which is not a failure.
struct Expected {
    std::optional<InstalledApp> copy;  // when `error` is empty
    std::string error;
};

TEST_F(InstalledStateTest, WhichCopyCounts) {
    const auto& kelto = app("kelto");
    struct Case {
        const char* what;
        std::function<Expected()> plant;
        // Defaults to false, so a case that gives just a name and a plant function runs on
        // platforms without symbolic links too.
        bool needs_link = false;
    };
    // The functions capture by reference and run in the loop below, so building this table plants
    // nothing. Each one plants its files and returns what detection should then say.
    const Case cases[] = {
        {"no copy", [&] { return Expected{std::nullopt, ""}; }},
        {"managed copy only",
         [&] { return Expected{InstalledApp{"2.0.0", plant_managed(kelto, "2.0.0"), false}, ""}; }},
        {"per-user Windows Installer copy only",
         [&] {
             plant_exe(per_user_exe(kelto), "Savoli Kelto", "2.0.0.0");
             return Expected{InstalledApp{"2.0.0", per_user_exe(kelto), false}, ""};
         }},
        {"machine-wide Windows Installer copy only",
         [&] {
             plant_exe(machine_exe(kelto), "Savoli Kelto", "2.0.0");
             return Expected{InstalledApp{"2.0.0", machine_exe(kelto), false}, ""};
         }},
        {"both equal: managed wins",
         [&] {
             // Both copies exist by the time the function returns, because plant_managed runs
             // while the expected value is built. With 2.0.0 on both sides the path alone tells
             // which copy was picked.
             plant_exe(per_user_exe(kelto), "Savoli Kelto", "2.0.0");
             return Expected{InstalledApp{"2.0.0", plant_managed(kelto, "2.0.0"), false}, ""};
         }},
        {"newer Windows Installer copy wins",
         [&] {
             plant_managed(kelto, "2.0.0");
             plant_exe(machine_exe(kelto), "Savoli Kelto", "2.0.1.0");
             return Expected{InstalledApp{"2.0.1", machine_exe(kelto), false}, ""};
         }},
        {"newer managed copy wins",
         [&] {
             plant_exe(per_user_exe(kelto), "Savoli Kelto", "2.0.0");
             return Expected{InstalledApp{"2.0.1", plant_managed(kelto, "2.0.1"), false}, ""};
         }},
        {"copy named by its label",
         [&] {
             // The product name is the app's label here, not its display name. The copy still
             // counts, but the last field of InstalledApp turns true, and the assistant gate
             // refuses such a copy whatever its version.
             plant_exe(per_user_exe(kelto), "Qx Kelto", "3.0.0");
             return Expected{InstalledApp{"3.0.0", per_user_exe(kelto), true}, ""};
         }},
        {"broken managed record, good Windows Installer copy",
         [&] {
             fs::create_directories(managed_root(kelto));
             // The suffix has five characters where plant_managed writes twelve, so the record
             // itself is invalid. That error is dropped here because the per-user copy can be
             // reported; the next case plants the same record alone and expects the error.
             write_text(managed_root(kelto) / "current", "2.0.0-short");
             plant_exe(per_user_exe(kelto), "Savoli Kelto", "1.0.0");
             return Expected{InstalledApp{"1.0.0", per_user_exe(kelto), false}, ""};
         }},
        {"broken managed record alone",
         [&] {
             fs::create_directories(managed_root(kelto));
             write_text(managed_root(kelto) / "current", "2.0.0-short");
             return Expected{std::nullopt, "Invalid managed install record"};
         }},
        {"failing Windows Installer script, good managed copy",
         [&] {
             // A folder stands where the executable should be, which makes the look at the Windows
             // Installer copies fail instead of finding nothing. The good managed copy hides that
             // failure; the next case shows its text.
             fs::create_directories(per_user_exe(kelto));
             return Expected{InstalledApp{"2.0.0", plant_managed(kelto, "2.0.0"), false}, ""};
         }},
        {"failing Windows Installer script alone",
         [&] {
             fs::create_directories(per_user_exe(kelto));
             return Expected{std::nullopt, "OS helper refused the operation (exit Some(1))"};
         }},
        {"managed executable named by the label",
         [&] {
             // Unlike a Windows Installer copy, a managed executable that carries the label as its
             // product name is refused outright.
             plant_managed(kelto, "2.0.0", "Qx Kelto");
             return Expected{std::nullopt, "Managed executable identity or version differs from the signed release"};
         }},
        {"managed executable for another machine",
         [&] {
             // The empty product falls back to the display name and the version matches the
             // folder, so the machine field is the one thing wrong. image_bytes stores 0xAA64 low
             // byte first at offsets 68 and 69.
             plant_managed(kelto, "2.0.0", std::nullopt, ImageHeader{64, 0xAA64, 0x20B});
             return Expected{std::nullopt, "Managed package requires a Windows x64 executable"};
         }},
        {"record naming a missing folder, Windows Installer copy",
         [&] {
             fs::create_directories(managed_root(kelto));
             // This suffix has the full twelve characters, but no such folder exists. The record
             // leads nowhere, and the older Windows Installer copy is reported.
             write_text(managed_root(kelto) / "current", "2.0.0-ZZZZZZZZZZZZ");
             plant_exe(machine_exe(kelto), "Savoli Kelto", "1.0.0");
             return Expected{InstalledApp{"1.0.0", machine_exe(kelto), false}, ""};
         }},
        {"link above the managed root",
         [&] {
             fs::create_directories(dir() / "elsewhere");
             fs::create_directories(local() / "Savoli");
             // The link sits one level above the app's managed root, and its target is empty.
             // Detection must fail on the link itself and not follow it and report that nothing is
             // installed.
             fs::create_directory_symlink(dir() / "elsewhere", local() / "Savoli" / "managed");
             return Expected{std::nullopt, "Symbolic links are not allowed for managed applications"};
         },
         true},
        {"link in the per-user folder",
         [&] {
             // The executable behind the link has a good product name and version, so a detection
             // that followed the link would report 1.0.0 instead of failing.
             plant_exe(dir() / "elsewhere" / "keltovorn.exe", "Savoli Kelto", "1.0.0");
             fs::create_directories(local() / "Programs");
             fs::create_directory_symlink(dir() / "elsewhere", local() / "Programs" / "Qx Kelto");
             return Expected{std::nullopt, "Symbolic links are not allowed for managed applications"};
         },
         true},
        {"version that does not parse",
         [&] {
             // There is no second copy to fall back on, so the version's parse error is what the
             // caller sees.
             plant_exe(machine_exe(kelto), "Savoli Kelto", "2.0.0-beta");
             return Expected{std::nullopt, "Invalid application version"};
         }},
        {"stand-in refusing",
         [&] {
             fs::create_directories(per_user_exe(kelto).parent_path());
             write_text(per_user_exe(kelto), image_bytes({}));
             return Expected{std::nullopt, "OS helper refused the operation (exit Some(97))"};
         }},
    };
    for (const Case& c : cases) {
        if (c.needs_link && !platform_test::makes_links) continue;  // Wine makes no symbolic links
        // Must come before the plant step: a copy left by the case before could win over the one
        // planted now, or hide the failure this case expects.
        reset_folders();
        const Expected expected = c.plant();
        auto detected = packages::detect_installed_app(kelto);
        if (expected.error.empty()) {
            EXPECT_TRUE(succeeded(detected)) << c.what;
            // EXPECT does not end the test, so a result of the wrong kind is skipped here before
            // its value is read, and the remaining cases still run. The error branch does the
            // same.
            if (!detected) continue;
            EXPECT_EQ(*detected, expected.copy) << c.what;
        } else {
            EXPECT_FALSE(detected) << c.what;
            if (detected) continue;
            EXPECT_EQ(detected.error().message, expected.error) << c.what;
        }
    }
}

// The text of a failed read, or a mark that it did not fail.
template <typename T>
std::string failure_text(const platform::Result<T>& result) {
    // A read that wrongly succeeds yields the mark, which equals none of the expected texts, so
    // one string comparison covers both outcomes.
    return result ? "(no failure)" : result.error().message;
}

// A FIFO where the catalog reads a small file: each read ends at once with
// the text its file gives when it is no plain file, instead of waiting for
// a writer that never comes.
TEST_F(InstalledStateTest, AFifoInPlaceOfASmallFileNeverHoldsTheRead) {
    if (!platform_test::makes_fifos) GTEST_SKIP() << platform_test::no_fifos_reason;
    const auto& kelto = app("kelto");
    const fs::path root = managed_root(kelto);
    // Must be the name plant_managed builds for 2.0.0. If the two differed, the FIFO for the
    // executable would land in another folder and the planted file would be read as usual.
    const std::string folder = "2.0.0-a1B2c3D4e5F6";
    const fs::path exe = root / folder / exe_name(kelto);
    const fs::path provenance = local() / "Savoli" / "install-provenance" / "kelto.json";
    struct Case {
        const char* what;
        fs::path fifo;
        std::function<std::string()> read;
        const char* expected;
    };
    // The two detection cases expect the same text as the direct reads, since no Windows Installer
    // copy is planted that could hide the managed failure.
    const Case cases[] = {
        {"\"current\" record", root / "current",
         [&] { return failure_text(packages::read_managed_install_record(root)); }, "Invalid managed install record"},
        {"detection through the \"current\" record", root / "current",
         [&] { return failure_text(packages::detect_installed_app(kelto)); }, "Invalid managed install record"},
        {"managed executable", exe, [&] { return failure_text(packages::verify_managed_exe(kelto, root / folder, "2.0.0")); },
         "Managed application executable is missing"},
        {"detection through the managed executable", exe,
         [&] { return failure_text(packages::detect_installed_app(kelto)); }, "Managed application executable is missing"},
        {"provenance record", provenance,
         [&] { return failure_text(packages::check_provenance(kelto, InstalledApp{"2.0.0", exe, false})); },
         "Provenance record is not a regular file"},
    };
    for (const Case& c : cases) {
        reset_folders();
        // A complete managed install comes first, so that the FIFO is the only thing out of order
        // in each case.
        plant_managed(kelto, "2.0.0");
        // Needed for the provenance record, whose folder plant_managed does not create. The remove
        // that follows clears the planted file, since a FIFO cannot be made over an existing name,
        // and does nothing where there is none.
        fs::create_directories(c.fifo.parent_path());
        fs::remove(c.fifo);
        ASSERT_TRUE(platform_test::make_fifo(c.fifo)) << c.what;
        std::string text;
        // Opening a FIFO for reading normally blocks until a writer opens it. The last argument
        // can play that writer, so a read that got stuck can be let go and the test can report it
        // instead of hanging.
        const bool ended = platform_test::ends_within([&] { text = c.read(); }, std::chrono::seconds(30),
                                                      [&] { platform_test::visit_fifo_as_writer(c.fifo); });
        EXPECT_TRUE(ended) << c.what << ": the read waited for the FIFO's writer";
        EXPECT_EQ(text, c.expected) << c.what;
    }
}

TEST_F(InstalledStateTest, UnknownIdentityLooksAtNothing) {
    packages::AppDescriptor stranger = app("kelto");
    // One trailing space is the whole difference from the table's row; the id is still kelto's.
    // Both entry points must compare the display name exactly and refuse before they look for
    // copies.
    stranger.display_name = "Savoli Kelto ";
    EXPECT_EQ(packages::detect_installed_app(stranger).error().message, "Unknown application identity");
    EXPECT_EQ(packages::check_app_for_assistant(stranger).error().message, "Unknown application identity");
}

TEST_F(InstalledStateTest, AssistantGate) {
    const auto& ravik = app("ravik");  // employee accounts from 0.8.34
    struct Case {
        const char* what;
        std::function<void()> plant;
        const char* error;  // nullptr: the copy passes
    };
    // The minimum is inclusive: 0.8.34 passes and 0.8.33 does not. A copy named by its label gets
    // the same text as one that is too old, even at 9.0.0, while a detection failure keeps its own
    // text.
    const Case cases[] = {
        {"nothing installed", [] {}, "ยังไม่ได้ติดตั้งแอปนี้"},
        {"new enough", [&] { plant_managed(ravik, "0.8.34"); }, nullptr},
        {"older than the minimum", [&] { plant_managed(ravik, "0.8.33"); },
         "แอปนี้ยังไม่รองรับบัญชีพนักงานรุ่นปัจจุบัน กรุณาตรวจอัปเดตเมื่อปิดงานแล้ว"},
        {"new enough but named by its label", [&] { plant_exe(per_user_exe(ravik), "Qx Ravik", "9.0.0"); },
         "แอปนี้ยังไม่รองรับบัญชีพนักงานรุ่นปัจจุบัน กรุณาตรวจอัปเดตเมื่อปิดงานแล้ว"},
        {"detection failure", [&] { fs::create_directories(per_user_exe(ravik)); },
         "OS helper refused the operation (exit Some(1))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_folders();
        c.plant();
        auto gate = packages::check_app_for_assistant(ravik);
        if (c.error == nullptr) {
            EXPECT_TRUE(succeeded(gate)) << c.what;
            if (!gate) continue;
            // The literal holds because the one passing case plants 0.8.34. A second passing case
            // with another version would need its expected version in the table.
            EXPECT_EQ(gate->version, "0.8.34");
        } else {
            EXPECT_FALSE(gate) << c.what;
            if (gate) continue;
            EXPECT_EQ(gate.error().message, c.error) << c.what;
        }
    }
}

TEST_F(InstalledStateTest, SnapshotOfEveryAppInTableOrder) {
    const fs::path kelto_exe = plant_managed(app("kelto"), "1.2.3");
    plant_exe(machine_exe(app("ezumi")), "Savoli Zoram", "0.5.2.0");
    fs::create_directories(per_user_exe(app("linto")));  // its detection fails

    const auto snapshot = packages::installed_apps_snapshot();
    const auto& rows = packages::suite_apps();
    // Fatal on purpose, because the loop uses one index for both lists.
    ASSERT_EQ(snapshot.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(snapshot[i].descriptor.id, rows[i].id);
        const std::string_view id = rows[i].id;
        if (id == "kelto") {
            EXPECT_EQ(snapshot[i].installed, (InstalledApp{"1.2.3", kelto_exe, false}));
        } else if (id == "ezumi") {
            EXPECT_EQ(snapshot[i].installed, (InstalledApp{"0.5.2", machine_exe(app("ezumi")), false}));
        } else {
            // Reached by the failing app and by those never planted. The snapshot does not tell
            // the two apart, and one app's failure must not spoil the other rows.
            EXPECT_FALSE(snapshot[i].installed.has_value()) << id << ": a failure counts as not installed";
        }
    }
}

}  // namespace
