/*
 * Plants executables with chosen product names, versions and image headers in a scratch set of
 * Windows folders and checks what the detection code makes of them. The tests go from reading one
 * executable, to choosing between the per-user and machine-wide places, to spotting a running app,
 * to the stricter check of a managed copy. The folders and environment variables come from the
 * fixture, and some tests change them step by step, so the order of lines within a test matters.
 * The tables use EXPECT with `continue`, so that one bad row does not hide the rows after it.
 */
#include "packages/installed_copies.h"

#include <gtest/gtest.h>

#include "installed_fixture.h"
#include "packages/managed_exe.h"
#include "platform/process.h"
#include "result_checks.h"
#include "running_app.h"
#include "test_environment.h"
#include "test_system.h"

namespace {

namespace fs = std::filesystem;
using packages::InstalledApp;
using packages_test::ImageHeader;

class InstalledCopiesTest : public packages_test::InstalledFixture {};

TEST_F(InstalledCopiesTest, ProductNameAndVersionOfAnExecutable) {
    struct Case {
        const char* what;
        std::optional<std::string> product;
        std::optional<std::string> version;
        const char* expected_version;  // nullptr: fails with `error`
        // Expected to be true when the product name matched the app's label and not its display
        // name.
        bool named_by_label;
        const char* error;
    };
    const Case cases[] = {
        {"display name, four parts", "Savoli Kelto", "1.4.2.0", "1.4.2", false, nullptr},
        {"label as product name", "Qx Kelto", "1.4.2.0", "1.4.2", true, nullptr},
        {"three parts stay", "Savoli Kelto", "1.4.0", "1.4.0", false, nullptr},
        {"another app's name", "Savoli Ravik", "1.4.2.0", nullptr, false, "Installed application identity differs"},
        {"label in other case", "Qx kelto", "1.4.2.0", nullptr, false, "Installed application identity differs"},
        {"fourth part not zero", "Savoli Kelto", "1.4.2.7", nullptr, false, "Invalid application version"},
        {"five parts", "Savoli Kelto", "1.4.2.0.0", nullptr, false, "Invalid application version"},
        {"leading zero", "Savoli Kelto", "1.04.2", nullptr, false, "Invalid application version"},
        {"no product name", std::nullopt, "1.4.2.0", nullptr, false, "Missing installed product name"},
        {"no version", "Savoli Kelto", std::nullopt, nullptr, false, "Missing installed version"},
    };
    for (const Case& c : cases) {
        const fs::path exe = dir() / "exe" / "keltovorn.exe";
        // Plants over the same path in every round, so the name and version read back have to be
        // those of this case.
        plant_exe(exe, c.product, c.version);
        auto read = packages::read_exe_version(app("kelto"), exe);
        if (c.expected_version != nullptr) {
            EXPECT_TRUE(succeeded(read)) << c.what;
            if (!read) continue;
            EXPECT_EQ(*read, (InstalledApp{c.expected_version, exe, c.named_by_label})) << c.what;
        } else {
            EXPECT_FALSE(read) << c.what;
            if (read) continue;
            EXPECT_EQ(read.error().message, c.error) << c.what;
        }
    }
}

TEST_F(InstalledCopiesTest, OutputThatIsNotOneVersionRecord) {
    struct Case {
        // The text that the metadata script is made to print for the planted executable.
        std::string answer;
        const char* error;  // nullptr: version 2.0.0
    };
    // The output has to be one JSON value, with nothing but white space after it. A repeated key
    // is refused, and so are 200 nested arrays, although they are well-formed JSON. A value of the
    // wrong type counts as missing, product before version; unknown members and the order of
    // members do not matter.
    const Case cases[] = {
        {"", "Invalid installed application metadata"},
        {"\r\n", "Invalid installed application metadata"},
        {"not json", "Invalid installed application metadata"},
        {R"({"product":"Savoli Kelto","version":"2.0.0"} x)", "Invalid installed application metadata"},
        {R"({"product":"Savoli Kelto","version":"2.0.0"}{})", "Invalid installed application metadata"},
        {R"({"product":"Savoli Kelto","product":"Savoli Kelto","version":"2.0.0"})",
         "Invalid installed application metadata"},
        {std::string(200, '[') + std::string(200, ']'), "Invalid installed application metadata"},
        {"[\"Savoli Kelto\"]", "Missing installed product name"},
        {R"({"product":7,"version":"2.0.0"})", "Missing installed product name"},
        {R"({"product":"Savoli Kelto","version":2})", "Missing installed version"},
        {"{\"product\":\"Savoli Kelto\",\"version\":\"2.0.0\"} \t\r\n", nullptr},
        {R"({"version":"2.0.0","product":"Savoli Kelto","extra":null})", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const fs::path exe = dir() / "exe" / "keltovorn.exe";
        plant_exe_answering(exe, c.answer);
        auto read = packages::read_exe_version(app("kelto"), exe);
        if (c.error == nullptr) {
            EXPECT_TRUE(succeeded(read)) << c.answer;
            if (!read) continue;
            EXPECT_EQ(read->version, "2.0.0");
        } else {
            EXPECT_FALSE(read) << c.answer;
            if (read) continue;
            EXPECT_EQ(read.error().message, c.error) << c.answer;
        }
    }
}

TEST_F(InstalledCopiesTest, ScriptFailuresComeBackAsTheRunnersText) {
    const fs::path missing = dir() / "exe" / "keltovorn.exe";
    EXPECT_EQ(packages::read_exe_version(app("kelto"), missing).error().message,
              "OS helper refused the operation (exit Some(1))")
        << "PowerShell fails on a file it cannot read";

    fs::create_directories(missing.parent_path());
    // A plain image without a planted product and version: the file can be read, but no answer was
    // set up for it. The different exit code shows that the failure is not the one for a missing
    // file.
    write_text(missing, image_bytes({}));
    EXPECT_EQ(packages::read_exe_version(app("kelto"), missing).error().message,
              "OS helper refused the operation (exit Some(97))")
        << "the stand-in has no fixture for it";
}

TEST_F(InstalledCopiesTest, ALinkOnTheWayToTheExecutableIsRefused) {
    if (!platform_test::makes_links) GTEST_SKIP() << platform_test::no_links_reason;
    fs::create_directories(dir() / "real");
    plant_exe(dir() / "real" / "keltovorn.exe", "Savoli Kelto", "1.0.0");
    // The link is a folder on the way, while the executable itself is an ordinary file with a good
    // name and version. Only a check of the whole path can refuse it.
    fs::create_directory_symlink(dir() / "real", dir() / "linked");
    EXPECT_EQ(packages::read_exe_version(app("kelto"), dir() / "linked" / "keltovorn.exe").error().message,
              "Symbolic links are not allowed for managed applications");
}

TEST_F(InstalledCopiesTest, WindowsInstallerCandidates) {
    const auto& kelto = app("kelto");
    auto none = packages::find_installed_exe(kelto);
    ASSERT_TRUE(succeeded(none));
    // Finding no copy is a success without a value, not an error.
    EXPECT_FALSE(none->has_value());

    plant_exe(machine_exe(kelto), "Savoli Kelto", "1.0.0.0");
    auto machine = packages::find_installed_exe(kelto);
    ASSERT_TRUE(machine && machine->has_value());
    EXPECT_EQ(**machine, (InstalledApp{"1.0.0", machine_exe(kelto), false}));

    plant_exe(per_user_exe(kelto), "Qx Kelto", "2.0.0");
    auto per_user = packages::find_installed_exe(kelto);
    ASSERT_TRUE(per_user && per_user->has_value());
    EXPECT_EQ(**per_user, (InstalledApp{"2.0.0", per_user_exe(kelto), true})) << "the per-user folder comes first";

    // An unset variable takes its folder out of the search without an error. The per-user copy is
    // still on disk, yet the machine-wide one is now found.
    platform_test::unset_env("LOCALAPPDATA");
    auto only_machine = packages::find_installed_exe(kelto);
    ASSERT_TRUE(only_machine && only_machine->has_value());
    EXPECT_EQ((*only_machine)->exe_path, machine_exe(kelto));

    // With both variables gone there is no place left to look, so the two planted copies go
    // unseen.
    platform_test::unset_env("ProgramFiles");
    auto neither = packages::find_installed_exe(kelto);
    ASSERT_TRUE(succeeded(neither));
    EXPECT_FALSE(neither->has_value());

    packages::AppDescriptor stranger = kelto;
    // The id is still that of kelto. One differing field is enough for the descriptor to be
    // refused before a folder is searched.
    stranger.exe_stem = "other";
    EXPECT_EQ(packages::find_installed_exe(stranger).error().message, "Unknown application identity");
}

TEST_F(InstalledCopiesTest, BrokenPerUserCopyHidesAGoodMachineWideOne) {
    const auto& kelto = app("kelto");
    plant_exe(machine_exe(kelto), "Savoli Kelto", "1.0.0");
    // The per-user place is occupied but cannot be read. The search stops with that error and does
    // not fall back to the good machine-wide copy, so a damaged install is reported and not passed
    // over.
    fs::create_directories(per_user_exe(kelto));  // a folder where the executable should be
    EXPECT_EQ(packages::find_installed_exe(kelto).error().message, "OS helper refused the operation (exit Some(1))");
}

TEST_F(InstalledCopiesTest, RunningAppIsFoundByItsProcessName) {
    const auto& tembi = app("tembi");
    // Success here means that the app is not running; a running one comes back as an error, exit
    // code 7 below.
    ASSERT_TRUE(succeeded(packages::is_app_running(tembi))) << "nothing named ombervorn runs";

    for (const fs::path& exe : {per_user_exe(tembi), machine_exe(tembi)}) {
        SCOPED_TRACE(exe.string());
        auto running = packages_test::start_running_app(exe);
        auto refused = packages::is_app_running(tembi);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "OS helper refused the operation (exit Some(7))");
        // Ends the process, so that the next round starts with nothing running and can only find
        // its own copy.
        running.reset();
        EXPECT_TRUE(succeeded(packages::is_app_running(tembi))) << "gone once it was ended";
    }
    {
        // Another test's Windows: its folders are not this one's.
        auto elsewhere = packages_test::start_running_app(dir() / "other" / exe_name(tembi));
        // The process bears the right name but runs from a folder outside this fixture's, so it
        // does not count.
        EXPECT_TRUE(succeeded(packages::is_app_running(tembi))) << "a process of another system's folders";
    }

    packages::AppDescriptor stranger = tembi;
    // Differs from the real id only in the capital letter; ids have to match exactly.
    stranger.id = "Tembi";
    EXPECT_EQ(packages::is_app_running(stranger).error().message, "Unknown application identity");
}

TEST_F(InstalledCopiesTest, ManagedExecutableChecks) {
    const auto& kelto = app("kelto");
    const fs::path folder = managed_root(kelto) / "2.0.0-a1B2c3D4e5F6";
    struct Case {
        const char* what;
        // Holds the offset of the PE header, the machine type and the optional header's magic, in
        // that order. The defaults make an acceptable x64 image.
        ImageHeader header;
        std::string product;
        std::string version;
        const char* error;  // nullptr: accepted
    };
    const Case cases[] = {
        {"x64 image", {}, "Savoli Kelto", "2.0.0", nullptr},
        {"header at 131072", {131'072, 0x8664, 0x20B}, "Savoli Kelto", "2.0.0", nullptr},
        {"header at 63", {63, 0x8664, 0x20B}, "Savoli Kelto", "2.0.0", "Invalid managed executable"},
        {"header at 131073", {131'073, 0x8664, 0x20B}, "Savoli Kelto", "2.0.0", "Invalid managed executable"},
        {"PE32", {64, 0x8664, 0x10B}, "Savoli Kelto", "2.0.0", "Managed package requires a Windows x64 executable"},
        {"ARM64", {64, 0xAA64, 0x20B}, "Savoli Kelto", "2.0.0", "Managed package requires a Windows x64 executable"},
        {"label as product", {}, "Qx Kelto", "2.0.0",
         "Managed executable identity or version differs from the signed release"},
        {"other version", {}, "Savoli Kelto", "2.0.1",
         "Managed executable identity or version differs from the signed release"},
        {"four-part version", {}, "Savoli Kelto", "2.0.0.0", nullptr},
    };
    for (const Case& c : cases) {
        plant_exe(folder / "keltovorn.exe", c.product, c.version, c.header);
        // The version passed in is that of the signed release; the executable's own has to equal
        // it, and a newer one such as 2.0.1 is refused as well.
        auto verified = packages::verify_managed_exe(kelto, folder, "2.0.0");
        if (c.error == nullptr) {
            EXPECT_TRUE(succeeded(verified)) << c.what;
            if (!verified) continue;
            EXPECT_EQ(*verified, (InstalledApp{"2.0.0", folder / "keltovorn.exe", false})) << c.what;
        } else {
            EXPECT_FALSE(verified) << c.what;
            if (verified) continue;
            EXPECT_EQ(verified.error().message, c.error) << c.what;
        }
    }

    // The first two bytes are right, but the file ends before the field that gives the header's
    // offset.
    write_text(folder / "keltovorn.exe", "MZ");
    EXPECT_EQ(packages::verify_managed_exe(kelto, folder, "2.0.0").error().message, "Invalid managed executable")
        << "shorter than its first header";
    fs::remove(folder / "keltovorn.exe");
    // A folder in the executable's place gets the "missing" text, while with nothing there at all,
    // as below, the system's own text comes through.
    fs::create_directory(folder / "keltovorn.exe");
    EXPECT_EQ(packages::verify_managed_exe(kelto, folder, "2.0.0").error().message,
              "Managed application executable is missing");
    fs::remove(folder / "keltovorn.exe");
    EXPECT_EQ(packages::verify_managed_exe(kelto, folder, "2.0.0").error().message,
              platform_test::missing_file_text());
}

}  // namespace
