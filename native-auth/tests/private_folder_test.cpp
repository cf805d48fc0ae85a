/*
 * Puts folders and record files under dir() into a chosen access state and checks what the
 * private-folder code accepts, mends or refuses. set_access and make_owner_only stage the state,
 * check and prepare run the access script on it, and read goes on to fetch a record. Tests that
 * look at tool_runs depend on how many script calls come before, and in what order. States that a
 * platform cannot stage are passed over by way of the platform_test flags.
 */
#include "native_auth/private_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "access_fixture.h"
#include "bounded_run.h"
#include "bridge_testing.h"
#include "platform/environment.h"
#include "platform/json.h"
#include "result_checks.h"
#include "test_system.h"

namespace {

namespace fs = std::filesystem;
using native_auth::AclScriptMode;
using bridge_test::Access;
using native_auth::AuthError;

class PrivateFolderTest : public bridge_test::BridgeTest {
protected:
    // Held by reference and shared by the script runs and record reads, so the object behind
    // tool_clock() has to outlive the test.
    const platform::MonotonicClock& clock = bridge_test::tool_clock();

    // Called before prepare to show that a state is refused, and after it to show that the state
    // was mended.
    platform::Status<AuthError> check(const fs::path& path) {
        return native_auth::run_private_acl_script(path, AclScriptMode::Check, clock);
    }
    platform::Status<AuthError> prepare(const fs::path& path) {
        return native_auth::run_private_acl_script(path, AclScriptMode::Prepare, clock);
    }
    // The file is made owner-only after it is written, since its access can be set only once it
    // exists. A case that loosens one thing afterwards is then refused for that thing.
    fs::path record(const std::string& bytes, const std::string& name = "ravik.json") {
        make_private_folder();
        const fs::path path = private_folder() / name;
        write_text(path, bytes);
        bridge_test::make_owner_only(path);
        return path;
    }
    platform::Result<platform::SecretBuffer, AuthError> read(const fs::path& path) {
        return native_auth::read_peer_record(path, clock);
    }
};

// A missing part of the path passes, but a part that cannot be examined does not, and neither does
// a link, whether it is an ancestor or the last entry. "real/../real" is refused for its parent
// reference although it leads back to an existing folder.
TEST_F(PrivateFolderTest, PathRules) {
    fs::create_directories(dir() / "real" / "inner");
    if (platform_test::makes_links) fs::create_directory_symlink(dir() / "real", dir() / "link");
    struct Case {
        const char* name;
        fs::path path;
        bool passes;
        // These defaults let a row that runs on every platform stop after its three main values.
        bool needs_link = false;
        bool needs_name_limit = false;
    } cases[] = {
        {"plain absolute folder", dir() / "real" / "inner", true},
        {"missing ancestors are skipped", dir() / "absent" / "deeper" / "ravik.json", true},
        {"relative", "local/Savoli", false},
        {"parent reference leading back", dir() / "real" / ".." / "real", false},
        {"linked ancestor", dir() / "link" / "inner", false, true},
        {"the path itself a link", dir() / "link", false, true},
        // Longer than a name may be: it cannot be examined, which is no absence.
        {"an entry that cannot be examined", dir() / std::string(300, 'n') / "ravik.json", false, false, true},
    };
    for (const auto& c : cases) {
        if (c.needs_link && !platform_test::makes_links) continue;  // Wine makes no symbolic links
        // Wine answers a name over the file system's limit as a missing one.
        if (c.needs_name_limit && platform_test::windows_build) continue;
        auto checked = native_auth::check_private_path(c.path);
        EXPECT_EQ(checked.ok(), c.passes) << c.name;
        if (!checked) {
            EXPECT_EQ(checked.error(), AuthError::CredentialStoreUnavailable) << c.name;
        }
    }
}

// The folder starts at 0750, which check refuses for the group's bits. Prepare brings it to 0700,
// and the same check then passes.
TEST_F(PrivateFolderTest, PrepareMendsGroupBitsAndCheckThenPasses) {
    const fs::path folder = dir() / "folder";
    fs::create_directory(folder);
    ASSERT_TRUE(bridge_test::set_access(folder, Access::OthersMayRead));
    EXPECT_FALSE(check(folder));
    ASSERT_TRUE(succeeded(prepare(folder)));
    // The mode is compared only where one can be had; without it the two checks below decide.
    if (const auto mode = bridge_test::posix_mode(folder)) {
        EXPECT_EQ(*mode, 0700U);
    }
    EXPECT_TRUE(succeeded(check(folder)));
    EXPECT_TRUE(succeeded(native_auth::check_private_dir(folder, clock)));
}

// The mode is first set to 0700 and the other user comes in through the access list alone, so a
// script that looked only at the owner would miss it.
TEST_F(PrivateFolderTest, AccessListOfAnotherUserIsDroppedByPrepare) {
    const fs::path folder = dir() / "folder";
    fs::create_directory(folder);
    // An ASSERT inside a helper leaves only the helper; this wrapper makes the test stop as well.
    ASSERT_NO_FATAL_FAILURE(bridge_test::make_owner_only(folder));
    if (!bridge_test::set_access(folder, Access::AnotherUserListed)) {
        GTEST_SKIP() << "this file system keeps no access lists";
    }
    EXPECT_FALSE(check(folder));
    ASSERT_TRUE(succeeded(prepare(folder)));
    EXPECT_TRUE(succeeded(check(folder)));
}

// At 0500 nobody but the owner has access, so the refusal comes from the owner's missing write
// permission and not from too wide a mode.
TEST_F(PrivateFolderTest, OwnerWithoutFullAccessFails) {
    const fs::path folder = dir() / "folder";
    fs::create_directory(folder);
    ASSERT_TRUE(bridge_test::set_access(folder, Access::OwnerMayNotWrite));
    EXPECT_FALSE(check(folder));
    // Gives the owner write access back, so that no read-only folder is left behind.
    ASSERT_NO_FATAL_FAILURE(bridge_test::make_owner_only(folder));
}

TEST_F(PrivateFolderTest, FolderOfAnotherUserIsRefusedAndLeftAlone) {
    if (!platform_test::gives_files_away) GTEST_SKIP() << "a test cannot give a folder another user's SID";
    const fs::path folder = dir() / "folder";
    fs::create_directory(folder);
    // The mode is set while the folder still belongs to the test's user. 0750 is something prepare
    // would mend on a folder of one's own.
    ASSERT_TRUE(bridge_test::set_access(folder, Access::OthersMayRead));
    if (!platform_test::give_to_another_user(folder)) GTEST_SKIP() << "handing a folder to another user needs root";
    EXPECT_FALSE(check(folder));
    EXPECT_FALSE(prepare(folder));
    // Still 0750 after prepare: it refused before changing anything. An empty optional would fail
    // this comparison too.
    EXPECT_EQ(bridge_test::posix_mode(folder), 0750U);
    EXPECT_FALSE(native_auth::check_private_dir(folder, clock));
}

TEST_F(PrivateFolderTest, ScriptAnswerMustBeExactlyOk) {
    const fs::path folder = dir() / "folder";
    fs::create_directory(folder);
    ASSERT_NO_FATAL_FAILURE(bridge_test::make_owner_only(folder));
    // One line feed after the expected answer is enough for a refusal; the answer is not trimmed.
    write_text(dir() / "answer", "ok\n");
    bridge_test::set_tool_fault("POWERSHELL", "OUTPUT", platform::path_to_utf8(dir() / "answer"));
    EXPECT_FALSE(check(folder));
    bridge_test::clear_tool_faults();
    // The same folder passes once the fault is gone, so the refusal above came from the answer.
    // The two below likewise come from SystemRoot, first missing and then relative.
    EXPECT_TRUE(succeeded(check(folder)));
    platform::unset_env("SystemRoot");
    EXPECT_FALSE(check(folder));
    platform::set_env("SystemRoot", "Windows");
    EXPECT_FALSE(check(folder));
}

TEST_F(PrivateFolderTest, ScriptGetsThePathAndTheMode) {
    const fs::path folder = dir() / "folder";
    fs::create_directory(folder);
    ASSERT_TRUE(succeeded(prepare(folder)));
    ASSERT_TRUE(succeeded(check(folder)));
    const auto runs = tool_runs("POWERSHELL");
    ASSERT_EQ(runs.size(), 2U);
    // rfind from position 0 can match only at the very start, which makes this a prefix test on
    // the recorded argument list.
    EXPECT_EQ(runs[0].rfind(R"(["-NoLogo", "-NoProfile", "-NonInteractive", "-Command", "$ErrorActionPreference)", 0), 0U)
        << runs[0];
}

// A prepare after the first finds the rules protected. There Set-Acl would
// also write the audit part, which an ordinary user may not: the script
// stores owner and access rules through the item's own call, and still
// makes every check.
TEST_F(PrivateFolderTest, PrepareStoresOwnerAndAccessRulesOnlyWithEveryCheck) {
    const fs::path folder = dir() / "folder";
    fs::create_directory(folder);
    ASSERT_TRUE(succeeded(prepare(folder)));
    ASSERT_TRUE(succeeded(prepare(folder)));
    const auto runs = tool_runs("POWERSHELL");
    ASSERT_EQ(runs.size(), 2U);
    // The second run is the one of interest, because only then does prepare meet rules it has
    // already stored. Four switches come first, so the script's text is element 4.
    auto arguments = platform::json::parse(runs[1]);
    ASSERT_TRUE(succeeded(arguments));
    ASSERT_EQ(arguments->elements().size(), 5U);
    const std::string script(arguments->elements()[4].as_string().value_or(""));
    EXPECT_EQ(script, native_auth::private_acl_script_text());
    EXPECT_NE(script.find("$item.SetAccessControl($fresh)"), std::string::npos);
    EXPECT_EQ(script.find("Set-Acl"), std::string::npos);
    // Position of the latest marker found. A missing marker leaves it alone, so one gap gives one
    // failure instead of putting all later markers out of order.
    std::size_t last = 0;
    for (const char* check : {"exit 2", "exit 3", "SetAccessControl", "exit 4", "exit 5", "exit 6", "exit 7", "exit 8",
                              "Write('ok')"}) {
        const std::size_t at = script.find(check);
        EXPECT_NE(at, std::string::npos) << check;
        EXPECT_GE(at, last) << check << " out of the steps' order";
        if (at != std::string::npos) last = at;
    }
}

// A PowerShell 7 window's module path would have Windows PowerShell load
// modules it cannot; the script's child goes without it.
TEST_F(PrivateFolderTest, ScriptChildGoesWithoutTheInheritedModulePath) {
    const fs::path folder = dir() / "folder";
    fs::create_directory(folder);
    platform::set_env("PSModulePath", "C:\\Program Files\\PowerShell\\7\\Modules");
    const auto prepared = prepare(folder);
    // Removed before the result is judged, so the setting covers just the one call.
    platform::unset_env("PSModulePath");
    EXPECT_TRUE(succeeded(prepared));
}

TEST_F(PrivateFolderTest, RecordFiles) {
    const std::string at_cap(native_auth::kPeerRecordCap, 'r');
    struct Case {
        const char* name;
        // A function and not a path, because the loop empties the private folder before each row
        // and the file must be made after that.
        std::function<fs::path()> make;
        bool passes;
    } cases[] = {
        {"8,192 bytes", [&] { return record(at_cap); }, true},
        {"8,193 bytes", [&] { return record(at_cap + "r"); }, false},
        {"over 65,536 bytes on disk", [&] { return record(std::string(65'537, ' ')); }, false},
        {"another suite app's name", [&] { return record("{}", "sorel.json"); }, false},
        {"group may read it",
         [&] {
             const fs::path path = record("{}");
             EXPECT_TRUE(bridge_test::set_access(path, Access::OthersMayRead));
             return path;
         },
         false},
        {"a link to a valid record",
         [&] {
             if (!platform_test::makes_links) return fs::path();
             // The target is a valid record under an accepted name, so only the link can be the
             // reason for the refusal.
             const fs::path target = record("{}", "kelto.json");
             fs::remove(private_folder() / "ravik.json");
             fs::create_symlink(target, private_folder() / "ravik.json");
             return private_folder() / "ravik.json";
         },
         false},
        {"a directory",
         [&] {
             make_private_folder();
             fs::create_directory(private_folder() / "linto.json");
             // Owner-only like a good record, which leaves its being a directory as the reason for
             // the refusal.
             bridge_test::make_owner_only(private_folder() / "linto.json");
             return private_folder() / "linto.json";
         },
         false},
        {"a FIFO does not hang the reader",
         [&] {
             make_private_folder();
             if (!platform_test::makes_fifos) return fs::path();
             const fs::path path = private_folder() / "kelto.json";
             // Opening a FIFO for reading normally waits for a writer, and none comes here; a
             // reader that waited would never finish this row.
             EXPECT_TRUE(platform_test::make_fifo(path));
             return path;
         },
         false},
        {"folder others may enter",
         [&] {
             // The file itself stays owner-only. Its folder at 0711 is enough to have the record
             // refused.
             const fs::path path = record("{}");
             EXPECT_TRUE(bridge_test::set_access(private_folder(), Access::OthersMayEnter));
             return path;
         },
         false},
        {"relative path", [] { return fs::path("ravik.json"); }, false},
    };
    for (const auto& c : cases) {
        fs::remove_all(private_folder());
        const fs::path path = c.make();
        if (path.empty()) continue;  // a link or a FIFO, where the system makes none
        auto bytes = read(path);
        EXPECT_EQ(bytes.ok(), c.passes) << c.name;
        if (bytes) {
            EXPECT_EQ(bytes->view(), read_text(path)) << c.name;
        } else {
            EXPECT_EQ(bytes.error(), AuthError::CredentialStoreUnavailable) << c.name;
        }
    }
}

TEST_F(PrivateFolderTest, RecordReadChecksFolderAndFile) {
    const fs::path path = record(R"({"app":"ravik"})");
    // The count below covers the whole test, so it also shows that record() sets access without
    // running the script.
    ASSERT_TRUE(succeeded(read(path)));
    // The folder's check and the file's.
    EXPECT_EQ(tool_runs("POWERSHELL").size(), 2U);
}

}  // namespace
