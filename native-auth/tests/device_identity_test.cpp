#include "native_auth/device_identity.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "bridge_testing.h"
#include "build_machine_path.h"
#include "native_auth/bridge_child.h"
#include "platform/environment.h"
#include "platform/sha256.h"
#include "result_checks.h"
#include "settings/settings.h"

namespace {

using native_auth::AuthError;
using bridge_test::set_tool_fault;

// The value line as reg.exe prints it.
std::string registry_answer(const std::string& guid, const std::string& line_end = "\r\n") {
    return "\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography" + line_end + "    MachineGuid    REG_SZ    " +
           guid + line_end + line_end;
}

// What the stand-in tools, programs of the build machine, read of it.
std::string this_machine_guid() {
    std::ifstream in(dev::build_machine_path("/etc/machine-id"));
    std::string digits;
    in >> digits;
    // Groups the 32 digits as 8-4-4-4-12: 0123456789abcdef0123456789abcdef becomes
    // 01234567-89ab-cdef-0123-456789abcdef. If the file could not be read, substr throws on the
    // empty text.
    return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" + digits.substr(16, 4) +
           "-" + digits.substr(20, 12);
}

std::string expected_identity(const std::string& guid, const std::string& sid) {
    std::string input(settings::device_identity_label());
    // The length 9 is needed because the literal starts with a zero byte, at which a plain C
    // string would end and add nothing. A zero closes each part, so "ab" with "c" and "a" with
    // "bc" hash differently.
    input += std::string("\0windows\0", 9) + guid + std::string(1, '\0') + sid + std::string(1, '\0');
    return platform::sha256_hex(input);
}

std::string this_user_sid() {
    const auto uid = bridge_test::build_machine_user_id();
    // EXPECT, since ASSERT cannot be used in a function that returns a value; the test goes on
    // with user id 0 and is already marked as failed.
    EXPECT_TRUE(uid) << "no user id of the build machine";
    return "S-1-22-1-" + std::to_string(uid.value_or(0));
}

TEST(DeviceIdentityParse, MachineGuidLine) {
    // In these rows the GUID is the last piece of the first line that names MachineGuid, whatever
    // white space parts the pieces: "x MachineGuid y" gives y.
    struct Case {
        const char* name;
        std::string output;
        std::optional<std::string> guid;
    } cases[] = {
        {"CRLF line ends", registry_answer("{AbC-1}"), "{AbC-1}"},
        {"LF line ends", registry_answer("abc", "\n"), "abc"},
        {"tabs and runs of spaces", "MachineGuid\t\t REG_SZ \t  1234\n", "1234"},
        {"first matching line wins", "  MachineGuid REG_SZ first\r\nMachineGuid REG_SZ second\r\n", "first"},
        {"no line ends at all", "x MachineGuid y", "y"},
        {"no-break space separates", "MachineGuid\u00A0guid", "guid"},
        {"case matters", "machineguid REG_SZ x\r\n", std::nullopt},
        {"no MachineGuid line", "\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\r\n\r\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(native_auth::parse_machine_guid(c.output), c.guid) << c.name;
}

TEST(DeviceIdentityParse, UserSid) {
    // The SID is what follows the comma, or the whole text without one, freed of white space and
    // then of outer quotes, doubled ones too. A quote between other characters stays.
    struct Case {
        const char* name;
        std::string output;
        std::string sid;
    } cases[] = {
        {"quoted CSV line", "\"host\\user\",\"S-1-5-21-1\"\r\n", "S-1-5-21-1"},
        {"trailing comma", "\"host\\user\",\r\n", ""},
        {"no comma", "  S-1-5-18 \n", "S-1-5-18"},
        {"quotes inside kept", "a,\"\"S-1\"x\"\"", "S-1\"x"},
        {"only white space", " \r\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(native_auth::parse_user_sid(c.output), c.sid) << c.name;
}

TEST(DeviceIdentityParse, HashInputHoldsEachPartWithItsZero) {
    EXPECT_EQ(native_auth::device_identity_input("L", "G", ""), std::string("L\0windows\0G\0\0", 13));
    // The label is part of the hashed bytes, so any change to it gives every device a new
    // identity.
    EXPECT_EQ(settings::device_identity_label().size(), 21U);
}

class DeviceIdentityTest : public bridge_test::BridgeTest {
protected:
    std::string fixture(const std::string& name, const std::string& bytes) const {
        const auto path = dir() / name;
        write_text(path, bytes);
        return platform::path_to_utf8(path);
    }
    // Uncached, so that each call runs the tools again; a kept identity would hide the fault a
    // test has just set. On tool_clock the 3 s limit lasts about 12 real seconds.
    platform::Result<native_auth::DeviceIdentity, AuthError> compute() const {
        return native_auth::compute_device_identity_uncached(bridge_test::tool_clock());
    }
};

TEST_F(DeviceIdentityTest, HashesTheStandInsAnswers) {
    auto identity = compute();
    ASSERT_TRUE(succeeded(identity));
    EXPECT_EQ(*identity, expected_identity(this_machine_guid(), this_user_sid()));
    EXPECT_EQ(tool_runs("REG").size(), 1U);
    EXPECT_EQ(tool_runs("WHOAMI").size(), 1U);
}

TEST_F(DeviceIdentityTest, ToolAnswers) {
    // Pads a registry answer with lines before it up to `size` bytes.
    const auto padded = [](std::size_t size) {
        // The answer for guid-x has 93 bytes, so 8,192 takes 8,098 p's and one line feed before
        // it. Both sizes hold a usable GUID; only the length tells them apart.
        const std::string value = registry_answer("guid-x");
        return std::string(size - value.size() - 1, 'p') + "\n" + value;
    };
    // A row bends one tool and the other answers normally, so WHOAMI rows expect this machine's
    // GUID and REG rows the default `sid`. In the row that is not UTF-8, \xC3 lacks its
    // continuation byte, which fails the call although the line has a third piece.
    struct Case {
        const char* name;
        std::string tool;
        std::string variable;
        std::string value;
        std::optional<std::string> guid;  // none: the call fails with 7
        std::string sid = this_user_sid();
    } cases[] = {
        {"CRLF value line", "REG", "OUTPUT", registry_answer("G-1"), "G-1"},
        {"tabs between pieces", "REG", "OUTPUT", "\tMachineGuid\tREG_SZ\t\tG-2\r\n", "G-2"},
        {"no MachineGuid line", "REG", "OUTPUT", "\r\nHKEY_LOCAL_MACHINE\r\n", std::nullopt},
        {"8,192 bytes", "REG", "OUTPUT", padded(8'192), "guid-x"},
        {"8,193 bytes", "REG", "OUTPUT", padded(8'193), std::nullopt},
        {"not UTF-8", "REG", "OUTPUT", "MachineGuid REG_SZ \xC3(\r\n", std::nullopt},
        {"quoted SID", "WHOAMI", "OUTPUT", "\"pc\\ana\",\"S-1-5-21-7\"\r\n", this_machine_guid(), "S-1-5-21-7"},
        {"SID after a trailing comma", "WHOAMI", "OUTPUT", "\"pc\\ana\",\r\n", this_machine_guid(), ""},
        {"exit 1 with a usable answer", "WHOAMI", "EXIT", "1", std::nullopt},
        {"exit 1 of the registry tool", "REG", "EXIT", "1", std::nullopt},
    };
    for (const auto& c : cases) {
        bridge_test::clear_tool_faults();
        // OUTPUT takes the path of a file with the answer's bytes, EXIT the value itself. Faults
        // were cleared first, or the previous row's would still apply.
        const std::string value = c.variable == "OUTPUT" ? fixture("answer", c.value) : c.value;
        set_tool_fault(c.tool, c.variable, value);
        auto identity = compute();
        if (c.guid) {
            EXPECT_TRUE(succeeded(identity)) << c.name;
            if (!identity) continue;
            EXPECT_EQ(*identity, expected_identity(*c.guid, c.sid)) << c.name;
        } else {
            EXPECT_FALSE(identity) << c.name;
            if (identity) continue;
            EXPECT_EQ(identity.error(), AuthError::CredentialStoreUnavailable) << c.name;
        }
    }
}

TEST_F(DeviceIdentityTest, ToolPastItsLimitIsEnded) {
    // The sleep runs in the child on real time, which the fast clock does not shorten, so only the
    // limit can end the call early.
    set_tool_fault("REG", "SLEEP_MS", "60000");
    const auto clock = bridge_test::fast_clock(10);  // the 3 s limit passes in about 0.3 s
    auto identity = native_auth::compute_device_identity_uncached(clock);
    ASSERT_FALSE(identity);
    EXPECT_EQ(identity.error(), AuthError::CredentialStoreUnavailable);
    // REG is asked first, and its failure ends the call before WHOAMI starts.
    EXPECT_TRUE(tool_runs("WHOAMI").empty());
}

// A tool that ends while a process it started still holds the pipe: the
// read of the pipe's end must not wait for that process, which is ended.
TEST_F(DeviceIdentityTest, GrandchildHoldingThePipeIsEnded) {
    if (!bridge_test::tools_hold_the_pipe) GTEST_SKIP() << bridge_test::tools_hold_no_pipe_reason;
    set_tool_fault("WHOAMI", "GRANDCHILD", "1");
    auto identity = compute();
    ASSERT_TRUE(succeeded(identity));
    EXPECT_EQ(*identity, expected_identity(this_machine_guid(), this_user_sid()));
    const auto runs = tool_runs("WHOAMI");
    // With this fault the tool records a second line, which carries the grandchild's process id
    // after ": ".
    ASSERT_EQ(runs.size(), 2U);
    const auto at = runs[1].find(": ");
    ASSERT_NE(at, std::string::npos) << runs[1];
    const long grandchild = std::stol(runs[1].substr(at + 2));
    bool gone = false;
    for (int tries = 0; tries < 200 && !gone; ++tries) {
        std::ifstream stat(dev::build_machine_path("/proc/" + std::to_string(grandchild) + "/stat"));
        std::string pid_text, name, state;
        // The third field of the stat file is the state. No readable file means the process is
        // gone; Z means it has ended but its parent has not collected it. The end may show late,
        // hence up to 200 looks 10 ms apart.
        gone = !(stat >> pid_text >> name >> state) || state == "Z";
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}

TEST_F(DeviceIdentityTest, SystemRootMissingOrRelativeStartsNoChild) {
    // The cast gives the list one element type; a bare nullptr beside string literals would not
    // compile.
    for (const char* root : {static_cast<const char*>(nullptr), "Windows", ""}) {
        SCOPED_TRACE(root);
        if (root == nullptr) {
            platform::unset_env("SystemRoot");
        } else {
            platform::set_env("SystemRoot", root);
        }
        auto identity = compute();
        EXPECT_FALSE(identity);
        if (identity) continue;
        EXPECT_EQ(identity.error(), AuthError::CredentialStoreUnavailable);
    }
    EXPECT_TRUE(tool_runs("REG").empty());
}

// Needs an empty cache at the start: with an identity already kept, the first call would run no
// tool and the counts would be 0.
TEST_F(DeviceIdentityTest, SecondCallStartsNoChild) {
    auto first = native_auth::compute_device_identity(bridge_test::tool_clock());
    ASSERT_TRUE(succeeded(first));
    // Without SystemRoot a fresh computation fails, so the second call can succeed only from the
    // kept identity.
    platform::unset_env("SystemRoot");
    auto second = native_auth::compute_device_identity();
    ASSERT_TRUE(succeeded(second));
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(tool_runs("REG").size(), 1U);
    EXPECT_EQ(tool_runs("WHOAMI").size(), 1U);
}

TEST_F(DeviceIdentityTest, FailureIsNotKept) {
    platform::unset_env("SystemRoot");
    ASSERT_FALSE(native_auth::compute_device_identity());
    platform::set_env("SystemRoot", WINDOWS_TOOLS_DIR);
    // Had the failure above been kept, this call would return it again despite the restored
    // SystemRoot.
    auto identity = native_auth::compute_device_identity(bridge_test::tool_clock());
    ASSERT_TRUE(succeeded(identity));
    EXPECT_EQ(*identity, expected_identity(this_machine_guid(), this_user_sid()));
}

}  // namespace
