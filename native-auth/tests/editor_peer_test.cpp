/*
 * Takes an editor's peer record from raw JSON text to a connected peer, checking what is accepted
 * and which error a refusal gives. Two plain tests call the parser and the rule check directly.
 * The fixture tests go through connect_editor_peer, usually after writing a record into the
 * private folder, and so cover folder, record, session and executable together. good_record
 * depends on the device identity that SetUp computes, so it cannot be used earlier. The tables
 * start from one good record and change one thing, which pins a refusal to that change.
 */
#include "native_auth/editor_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>

#include "access_fixture.h"
#include "bridge_testing.h"
#include "native_auth/device_identity.h"
#include "native_auth/peer_record.h"
#include "native_auth/private_folder.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "result_checks.h"
#include "test_system.h"

namespace {

namespace fs = std::filesystem;
using native_auth::AuthError;

const std::string account_id = "emp-4711";
// The token rule takes 64 bytes and refuses 63 and 65, as the tables below check.
const std::string peer_token(64, 't');

// Members in the order of the record table, as JSON texts.
using Members = std::vector<std::pair<std::string, std::string>>;

// Paths too: a Windows path's backslashes are escaped.
std::string json_text(const std::string& text) {
    // Backslash and quote are the two characters escaped, so a\b becomes "a\\b". A control
    // character would pass through raw and make the JSON invalid.
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string json_text(const fs::path& path) { return json_text(platform::path_to_utf8(path)); }

std::string object_of(const Members& members) {
    std::string text = "{";
    // The text is longer than the opening brace once a member is in, so the first member gets no
    // comma. Values go in unquoted as they stand, which lets a case write 70000 or 1.0 as a bare
    // number.
    for (const auto& [key, value] : members) text += (text.size() > 1 ? "," : "") + json_text(key) + ":" + value;
    return text + "}";
}

// Keys are dropped here, so the position in the list alone tells the parser which value is which.
std::string array_of(const Members& members) {
    std::string text = "[";
    for (const auto& member : members) text += (text.size() > 1 ? "," : "") + member.second;
    return text + "]";
}

// Works on its own copy, so the good record stays good for the next case. A key that is not in the
// list changes nothing, and a misspelled one would silently test the good record.
Members with(Members members, const std::string& key, const std::string& value) {
    for (auto& member : members) {
        if (member.first == key) member.second = value;
    }
    return members;
}

// Parsing judges the form and the number ranges: 70000 does not fit a port and -1 does not fit a
// pid. Whether the values make sense is left to validate_peer_record, so a port of 0 still parses.
TEST(PeerRecordRead, Forms) {
    const Members good = {{"protocolVersion", "1"}, {"app", "\"ravik\""}, {"pid", "42"}, {"port", "5000"},
                          {"peerInstance", "\"run-1\""}, {"executable", "\"/opt/Ravik.exe\""},
                          {"accountId", "\"a\""}, {"deviceId", "\"d\""}, {"token", json_text(peer_token)}};
    Members extra = good;
    extra.emplace_back("more", "1");
    Members repeated = good;
    // Appended rather than replaced, so that pid stands in the text twice, with different values.
    repeated.emplace_back("pid", "43");
    // Leaves out the last member, the token; the same list then serves as the eight-element array.
    Members missing(good.begin(), good.end() - 1);
    struct Case {
        const char* name;
        std::string text;
        bool reads;
    } cases[] = {
        {"object", " \r\n" + object_of(good) + "\t\n", true},
        {"nine-element array", array_of(good), true},
        {"extra member", object_of(extra), false},
        {"repeated member", object_of(repeated), false},
        {"missing member", object_of(missing), false},
        {"eight-element array", array_of(missing), false},
        {"text after the closing brace", object_of(good) + "x", false},
        {"port 70000", object_of(with(good, "port", "70000")), false},
        {"pid -1", object_of(with(good, "pid", "-1")), false},
        {"protocolVersion 1.0", object_of(with(good, "protocolVersion", "1.0")), false},
        {"token as a number", object_of(with(good, "token", "7")), false},
    };
    for (const auto& c : cases) {
        auto record = native_auth::parse_peer_record(c.text);
        EXPECT_EQ(record.ok(), c.reads) << c.name;
        // A refused record has no fields to look at, so they are compared for the accepted forms
        // alone. Both the object and the array must give the same values.
        if (record) {
            EXPECT_EQ(record->port, 5000) << c.name;
            EXPECT_EQ(record->executable, fs::path("/opt/Ravik.exe")) << c.name;
            EXPECT_EQ(record->token.view(), peer_token) << c.name;
        }
    }
}

TEST(PeerRecordRules, EachRule) {
    // Builds a new record on each call, so that one case's change cannot leak into the next. The
    // executable comes from the fixture because the rule wants an absolute path, and what counts
    // as absolute differs between platforms.
    const auto base = [] {
        return native_auth::PeerRecord{.protocol_version = 1, .app = "ravik", .pid = 42, .port = 5000,
                                       .peer_instance = "run-1", .executable = bridge_test::absolute_editor_path,
                                       .account_id = "a", .device_id = "d", .token = platform::SecretBuffer(peer_token)};
    };
    struct Case {
        const char* name;
        // Applied to a fresh good record; a single field is changed, so a failure names the rule
        // that broke.
        std::function<void(native_auth::PeerRecord&)> change;
        bool passes;
    } cases[] = {
        {"as read", [](auto&) {}, true},
        {"token of any 64 bytes", [](auto& r) { r.token = platform::SecretBuffer(std::string(32, '\xC3') + std::string(32, ' ')); }, true},
        {"another app's record", [](auto& r) { r.app = "kelto"; }, false},
        {"protocolVersion 2", [](auto& r) { r.protocol_version = 2; }, false},
        {"pid 0", [](auto& r) { r.pid = 0; }, false},
        {"port 0", [](auto& r) { r.port = 0; }, false},
        {"relative executable", [](auto& r) { r.executable = "Ravik.exe"; }, false},
        {"peerInstance of 161 bytes", [](auto& r) { r.peer_instance = std::string(161, 'p'); }, false},
        {"peerInstance with a tab", [](auto& r) { r.peer_instance = "run\t1"; }, false},
        {"empty accountId", [](auto& r) { r.account_id.clear(); }, false},
        {"token of 63 bytes", [](auto& r) { r.token = platform::SecretBuffer(std::string(63, 't')); }, false},
        {"token of 65 bytes", [](auto& r) { r.token = platform::SecretBuffer(std::string(65, 't')); }, false},
    };
    for (const auto& c : cases) {
        auto record = base();
        c.change(record);
        EXPECT_EQ(native_auth::validate_peer_record(record, "ravik"), c.passes) << c.name;
    }
    // The wanted app is the second argument: the record that passes for "ravik" above must fail
    // when "sorel" is asked for.
    EXPECT_FALSE(native_auth::validate_peer_record(base(), "sorel"));
}

class EditorPeerTest : public bridge_test::BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        auto identity = native_auth::compute_device_identity(bridge_test::tool_clock());
        // A fatal failure in SetUp keeps the test body from running, so no test writes a record
        // with an empty device identity.
        ASSERT_TRUE(succeeded(identity));
        device_id = *identity;
    }

    // The pid is this test's own, so it names a live process. Nothing in these tests listens on
    // port 5000, yet connecting is expected to succeed: the listener is not looked at until an
    // exchange.
    Members good_record() const {
        return {{"protocolVersion", "1"}, {"app", "\"ravik\""}, {"pid", std::to_string(platform::current_process_id())}, {"port", "5000"},
                {"peerInstance", "\"run-1\""}, {"executable", json_text(installed_executable())},
                {"accountId", json_text(account_id)}, {"deviceId", json_text(device_id)}, {"token", json_text(peer_token)}};
    }

    // The folder has to exist before the file is written, and the file before its access can be
    // narrowed to the owner. Tests call this repeatedly to replace the record.
    void write_record(const std::string& text, const std::string& name = "ravik.json") const {
        make_private_folder();
        const fs::path path = private_folder() / name;
        write_text(path, text);
        ASSERT_NO_FATAL_FAILURE(bridge_test::make_owner_only(path));
    }

    platform::Result<native_auth::EditorPeer, AuthError> connect(
        const std::string& app = "ravik", native_auth::SessionMonitorHandle monitor = nullptr) const {
        // A null monitor stands for "signed in as the record's account", so tests about the
        // session have to pass their own.
        if (!monitor) monitor = bridge_test::signed_in_monitor(account_id);
        return native_auth::connect_editor_peer(app, installed_executable(), std::move(monitor), bridge_test::tool_clock());
    }

    std::string device_id;
};

TEST_F(EditorPeerTest, TrustsTheRecordOfTheSignedInAccount) {
    write_record(object_of(good_record()));
    auto monitor = bridge_test::signed_in_monitor(account_id);
    auto peer = connect("ravik", monitor);
    ASSERT_TRUE(succeeded(peer));
    EXPECT_EQ(peer->record.peer_instance, "run-1");
    EXPECT_EQ(peer->record_path, private_folder() / "ravik.json");
    // Connecting grants no lease; the first context exchange fills it in.
    EXPECT_TRUE(peer->lease.empty());
    EXPECT_EQ(peer->canonical_executable, platform_test::final_path_form(installed_executable()));
    EXPECT_EQ(peer->monitor, monitor);
    // The generation is copied at connect time, so that a later change of the session can be told
    // from the one the peer was made under.
    EXPECT_EQ(peer->generation, monitor->lease_generation->load());
    // Prepare and check of the folder, then the folder and the file inside the read.
    EXPECT_EQ(tool_runs("POWERSHELL").size(), 4U);
}

// Text that cannot be parsed gives InvalidResponse, while a record that reads well but breaks a
// rule or names another account, device or program gives UnofficialApplication.
TEST_F(EditorPeerTest, Refusals) {
    const Members good = good_record();
    const fs::path copy = dir() / "Elsewhere" / "Ravik.exe";
    fs::create_directories(copy.parent_path());
    // The copy has the same bytes as the installed program, so its refusal shows that the location
    // counts, not the content.
    fs::copy_file(installed_executable(), copy);
    if (platform_test::makes_links) fs::create_symlink(installed_executable(), dir() / "Ravik-link.exe");
    std::string upper = device_id;
    // The parameter is unsigned char because toupper is undefined for negative values. The case
    // needs at least one letter in the identity, or both spellings would be equal.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    struct Case {
        const char* name;
        std::string record;
        AuthError error;
    } cases[] = {
        {"unreadable record", object_of(with(good, "port", "70000")), AuthError::InvalidResponse},
        {"port 0", object_of(with(good, "port", "0")), AuthError::UnofficialApplication},
        {"protocolVersion 2", object_of(with(good, "protocolVersion", "2")), AuthError::UnofficialApplication},
        {"kelto's record in ravik.json", object_of(with(good, "app", "\"kelto\"")), AuthError::UnofficialApplication},
        {"token of 65 bytes", object_of(with(good, "token", json_text(peer_token + "t"))), AuthError::UnofficialApplication},
        {"account differing in letter case", object_of(with(good, "accountId", "\"EMP-4711\"")),
         AuthError::UnofficialApplication},
        {"device identity in capitals", object_of(with(good, "deviceId", json_text(upper))),
         AuthError::UnofficialApplication},
        {"a copy of the executable elsewhere", object_of(with(good, "executable", json_text(copy))),
         AuthError::UnofficialApplication},
    };
    for (const auto& c : cases) {
        write_record(c.record);
        auto peer = connect();
        EXPECT_FALSE(peer) << c.name;
        // An accepted peer has no error to read; going on lets the remaining cases still run.
        if (peer) continue;
        EXPECT_EQ(peer.error(), c.error) << c.name;
    }
    if (platform_test::makes_links) {
        write_record(object_of(with(good, "executable", json_text(dir() / "Ravik-link.exe"))));
        EXPECT_TRUE(succeeded(connect())) << "a link to the installed executable resolves to it";
    }
    // The array form goes through the whole connect here, not just through the parser.
    write_record(array_of(good));
    EXPECT_TRUE(succeeded(connect())) << "the array form";
}

// The record is good in both halves. Having no account at all gives AccessDenied, but an account
// whose session has run out gives UnofficialApplication.
TEST_F(EditorPeerTest, Session) {
    write_record(object_of(good_record()));
    auto signed_out = connect("ravik", bridge_test::signed_out_monitor());
    ASSERT_FALSE(signed_out);
    EXPECT_EQ(signed_out.error(), AuthError::AccessDenied);
    auto lapsed = connect("ravik", bridge_test::signed_in_monitor(account_id, std::chrono::seconds(-1)));
    ASSERT_FALSE(lapsed);
    EXPECT_EQ(lapsed.error(), AuthError::UnofficialApplication);
}

TEST_F(EditorPeerTest, ExpectedExecutableGoneAfterTheRead) {
    write_record(object_of(good_record()));
    const fs::path exe = installed_executable();
    // The record still names this path and reads well, but the path can no longer be resolved to a
    // file for the comparison.
    fs::remove(exe);
    auto peer = native_auth::connect_editor_peer("ravik", exe, bridge_test::signed_in_monitor(account_id),
                                                 bridge_test::tool_clock());
    ASSERT_FALSE(peer);
    EXPECT_EQ(peer.error(), AuthError::UnofficialApplication);
}

TEST_F(EditorPeerTest, OtherAppIdStillSecuresTheFolder) {
    // No record is written, and the folder must end up private all the same: it is secured before
    // the app is refused.
    auto peer = connect("sorel");
    ASSERT_FALSE(peer);
    EXPECT_EQ(peer.error(), AuthError::CredentialStoreUnsupported);
    EXPECT_TRUE(succeeded(native_auth::check_private_dir(private_folder(), bridge_test::tool_clock())));
    if (const auto mode = bridge_test::posix_mode(private_folder())) {
        // The mask drops the file type and special bits; 0700 leaves access to the owner alone.
        EXPECT_EQ(*mode & 0777, 0700U);
    }
}

TEST_F(EditorPeerTest, LocalAppData) {
    platform::unset_env("LOCALAPPDATA");
    auto missing = connect();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), AuthError::CredentialStoreUnsupported);
    // No tool run means that the refusal came before any folder was prepared.
    EXPECT_TRUE(tool_runs("POWERSHELL").empty());
    platform::set_env("LOCALAPPDATA", "");
    EXPECT_EQ(connect().error(), AuthError::CredentialStoreUnsupported);
    // A relative path is set but unusable, hence a different error from unset and empty.
    platform::set_env("LOCALAPPDATA", "local");
    EXPECT_EQ(connect().error(), AuthError::CredentialStoreUnavailable);
}

TEST_F(EditorPeerTest, MissingParentsAreMadeButLinkedOnesRefused) {
    write_record(object_of(good_record()));
    // Removes the record and its parent folders, so connecting has to build them again and then
    // finds nothing to read.
    fs::remove_all(local() / "Savoli");
    EXPECT_EQ(connect().error(), AuthError::CredentialStoreUnavailable) << "no record yet";
    EXPECT_TRUE(fs::is_directory(private_folder()));
    if (!platform_test::makes_links) return;  // Wine makes no symbolic links

    fs::remove_all(local() / "Savoli");
    fs::create_directories(dir() / "elsewhere");
    fs::create_directories(local() / "Savoli");
    fs::create_directory_symlink(dir() / "elsewhere", local() / "Savoli" / "NativeAuth");
    EXPECT_EQ(connect().error(), AuthError::CredentialStoreUnavailable);
    // An empty target shows that nothing was created through the link.
    EXPECT_TRUE(fs::is_empty(dir() / "elsewhere"));
}

TEST_F(EditorPeerTest, FolderOfAnotherUser) {
    if (!platform_test::gives_files_away) GTEST_SKIP() << "a test cannot give a folder another user's SID";
    write_record(object_of(good_record()));
    // The record and its contents stay good; the folder's owner is the one thing that changes.
    if (!platform_test::give_to_another_user(private_folder())) {
        GTEST_SKIP() << "handing a folder to another user needs root";
    }
    EXPECT_EQ(connect().error(), AuthError::CredentialStoreUnavailable);
}

}  // namespace
