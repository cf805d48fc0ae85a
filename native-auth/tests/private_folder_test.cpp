#include "native_auth/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "bridge_testing.h"
#include "platform/environment.h"
#include "result_checks.h"

namespace {

namespace fs = std::filesystem;
using native_auth::AclScriptMode;
using native_auth::AuthError;

constexpr uid_t other_uid = 65534;

std::uint32_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

// A POSIX access list that also grants another user: version 2, then
// (tag, permissions, id) entries for the owner, the named user, the group,
// the mask and others.
bool add_foreign_acl(const fs::path& path) {
    struct Entry {
        std::uint16_t tag;
        std::uint16_t permissions;
        std::uint32_t id;
    };
    struct {
        std::uint32_t version = 2;
        std::array<Entry, 5> entries{{{0x01, 7, 0xFFFFFFFF}, {0x02, 7, other_uid}, {0x04, 0, 0xFFFFFFFF},
                                      {0x10, 7, 0xFFFFFFFF}, {0x20, 0, 0xFFFFFFFF}}};
    } acl;
    return ::setxattr(path.c_str(), "system.posix_acl_access", &acl, sizeof acl, 0) == 0;
}

class PrivateFolderTest : public bridge_test::BridgeTest {
protected:
    platform::SteadyClock clock;

    platform::Status<AuthError> check(const fs::path& path) {
        return native_auth::run_private_acl_script(path, AclScriptMode::Check, clock);
    }
    platform::Status<AuthError> prepare(const fs::path& path) {
        return native_auth::run_private_acl_script(path, AclScriptMode::Prepare, clock);
    }
    fs::path record(const std::string& bytes, const std::string& name = "ravik.json") {
        make_private_folder();
        const fs::path path = private_folder() / name;
        write_text(path, bytes);
        EXPECT_EQ(::chmod(path.c_str(), 0600), 0);
        return path;
    }
    platform::Result<platform::SecretBuffer, AuthError> read(const fs::path& path) {
        return native_auth::read_peer_record(path, clock);
    }
};

TEST_F(PrivateFolderTest, PathRules) {
    fs::create_directories(dir() / "real" / "inner");
    fs::create_directory_symlink(dir() / "real", dir() / "link");
    struct Case {
        const char* name;
        fs::path path;
        bool passes;
    } cases[] = {
        {"plain absolute folder", dir() / "real" / "inner", true},
        {"missing ancestors are skipped", dir() / "absent" / "deeper" / "ravik.json", true},
        {"relative", "local/Savoli", false},
        {"parent reference leading back", dir() / "real" / ".." / "real", false},
        {"linked ancestor", dir() / "link" / "inner", false},
        {"the path itself a link", dir() / "link", false},
    };
    for (const auto& c : cases) {
        auto checked = native_auth::check_private_path(c.path);
        EXPECT_EQ(checked.ok(), c.passes) << c.name;
        if (!checked) {
            EXPECT_EQ(checked.error(), AuthError::CredentialStoreUnavailable) << c.name;
        }
    }
}

TEST_F(PrivateFolderTest, PrepareMendsGroupBitsAndCheckThenPasses) {
    const fs::path folder = dir() / "folder";
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0750), 0);
    EXPECT_FALSE(check(folder));
    ASSERT_TRUE(succeeded(prepare(folder)));
    EXPECT_EQ(mode_of(folder), 0700U);
    EXPECT_TRUE(succeeded(check(folder)));
    EXPECT_TRUE(succeeded(native_auth::check_private_dir(folder, clock)));
}

TEST_F(PrivateFolderTest, AccessListOfAnotherUserIsDroppedByPrepare) {
    const fs::path folder = dir() / "folder";
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    if (!add_foreign_acl(folder)) GTEST_SKIP() << "this file system keeps no POSIX access lists (errno " << errno << ")";
    EXPECT_FALSE(check(folder));
    ASSERT_TRUE(succeeded(prepare(folder)));
    EXPECT_TRUE(succeeded(check(folder)));
}

TEST_F(PrivateFolderTest, OwnerWithoutFullAccessFails) {
    const fs::path folder = dir() / "folder";
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
    EXPECT_FALSE(check(folder));
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
}

TEST_F(PrivateFolderTest, FolderOfAnotherUserIsRefusedAndLeftAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
    const fs::path folder = dir() / "folder";
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chown(folder.c_str(), other_uid, other_uid), 0);
    EXPECT_FALSE(check(folder));
    EXPECT_FALSE(prepare(folder));
    EXPECT_EQ(mode_of(folder), 0755U);
    EXPECT_FALSE(native_auth::check_private_dir(folder, clock));
}

TEST_F(PrivateFolderTest, ScriptAnswerMustBeExactlyOk) {
    const fs::path folder = dir() / "folder";
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    write_text(dir() / "answer", "ok\n");
    bridge_test::set_tool_fault("POWERSHELL", "OUTPUT", (dir() / "answer").string());
    EXPECT_FALSE(check(folder));
    bridge_test::clear_tool_faults();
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
    EXPECT_EQ(runs[0].rfind(R"(["-NoLogo", "-NoProfile", "-NonInteractive", "-Command", "$ErrorActionPreference)", 0), 0U)
        << runs[0];
}

TEST_F(PrivateFolderTest, RecordFiles) {
    const std::string at_cap(native_auth::kPeerRecordCap, 'r');
    struct Case {
        const char* name;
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
             ::chmod(path.c_str(), 0640);
             return path;
         },
         false},
        {"a link to a valid record",
         [&] {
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
             ::chmod((private_folder() / "linto.json").c_str(), 0700);
             return private_folder() / "linto.json";
         },
         false},
        {"a FIFO does not hang the reader",
         [&] {
             make_private_folder();
             const fs::path path = private_folder() / "kelto.json";
             EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
             return path;
         },
         false},
        {"folder others may enter",
         [&] {
             const fs::path path = record("{}");
             ::chmod(private_folder().c_str(), 0711);
             return path;
         },
         false},
        {"relative path", [] { return fs::path("ravik.json"); }, false},
    };
    for (const auto& c : cases) {
        fs::remove_all(private_folder());
        const fs::path path = c.make();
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
    ASSERT_TRUE(succeeded(read(path)));
    // The folder's check and the file's.
    EXPECT_EQ(tool_runs("POWERSHELL").size(), 2U);
}

}  // namespace
