// The listener owner rule of the Windows side, fed with tables: the owners a
// real system reports (Wine reports none, pid 0), other users and families.
#include "listener_owner.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::windows::ListenerRow;
using platform::windows::UserSid;

// Feeds the owner rule with hand-made listener tables, so that mixes of owners and addresses a
// test machine would seldom show are checked as plain data. v4 and v6 build the rows, a lambda in
// each test answers which user a pid runs as, and listeners_held_by combines them into yes, no, or
// an error. The last test alone asks the system, for the current user and the real table.
constexpr std::uint16_t kPort = 47'001;
constexpr std::uint32_t kEditor = 4'100;
constexpr std::uint32_t kOther = 4'200;

// The two users have the same length and differ only in the last four bytes, so comparing just the
// front part would take one for the other.
const UserSid kOurs = {1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 1, 2, 3, 4};
const UserSid kTheirs = {1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 9, 9, 9, 9};

// The address field has room for IPv6; an IPv4 address fills the first four bytes and the rest
// stay zero.
ListenerRow v4(std::array<unsigned char, 4> address, std::uint32_t pid, std::uint16_t port = kPort) {
    ListenerRow row{false, {}, port, pid};
    std::copy(address.begin(), address.end(), row.address.begin());
    return row;
}

ListenerRow v6(std::array<unsigned char, 16> address, std::uint32_t pid) { return {true, address, kPort, pid}; }

constexpr std::array<unsigned char, 4> loopback{127, 0, 0, 1};
constexpr std::array<unsigned char, 4> any_v4{0, 0, 0, 0};
constexpr std::array<unsigned char, 4> lan{192, 168, 1, 20};
// Also a loopback address, but a socket bound to it does not take connections to 127.0.0.1.
constexpr std::array<unsigned char, 4> other_loopback{127, 0, 0, 2};
constexpr std::array<unsigned char, 16> any_v6{};
constexpr std::array<unsigned char, 16> loopback_v6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
constexpr std::array<unsigned char, 16> mapped_loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};

TEST(ListenerOwner, HeldOnlyWhenEveryListenerThatTakesTheConnectionIsTheEditorsOfThisUser) {
    struct Case {
        const char* name;
        std::vector<ListenerRow> rows;
        std::map<std::uint32_t, UserSid> users;  // a pid missing here cannot be looked up
        bool held;
    };
    const std::vector<Case> cases = {
        {"the editor's loopback listener, our user", {v4(loopback, kEditor)}, {{kEditor, kOurs}}, true},
        {"owner unknown to the table (pid 0)", {v4(loopback, 0)}, {{0, kOurs}, {kEditor, kOurs}}, false},
        {"the editor runs as another user", {v4(loopback, kEditor)}, {{kEditor, kTheirs}}, false},
        {"another process holds the port", {v4(loopback, kOther)}, {{kOther, kOurs}, {kEditor, kOurs}}, false},
        {"no listener on the port", {v4(loopback, kEditor, kPort + 1)}, {{kEditor, kOurs}}, false},
        {"no listener at all", {}, {{kEditor, kOurs}}, false},
        {"the editor's IPv4 wildcard", {v4(any_v4, kEditor)}, {{kEditor, kOurs}}, true},
        {"the editor's IPv4 and IPv6 wildcards", {v4(any_v4, kEditor), v6(any_v6, kEditor)}, {{kEditor, kOurs}}, true},
        {"another process's IPv4 wildcard beside the editor", {v4(loopback, kEditor), v4(any_v4, kOther)},
         {{kEditor, kOurs}, {kOther, kOurs}}, false},
        {"an owner-less row beside the editor's", {v4(loopback, kEditor), v4(any_v4, 0)}, {{kEditor, kOurs}}, false},
        // The table does not say whether an IPv6 socket is IPv6-only, so a wildcard one counts.
        {"another process's IPv6 wildcard beside the editor", {v4(loopback, kEditor), v6(any_v6, kOther)},
         {{kEditor, kOurs}, {kOther, kOurs}}, false},
        {"another process's mapped loopback beside the editor", {v4(loopback, kEditor), v6(mapped_loopback, kOther)},
         {{kEditor, kOurs}, {kOther, kOurs}}, false},
        {"the editor's IPv6 wildcard alone", {v6(any_v6, kEditor)}, {{kEditor, kOurs}}, true},
        {"another user's listeners that cannot take the connection",
         {v4(loopback, kEditor), v4(lan, kOther), v4(other_loopback, kOther), v6(loopback_v6, kOther)},
         {{kEditor, kOurs}, {kOther, kTheirs}}, true},
        {"only listeners that cannot take the connection", {v6(loopback_v6, kEditor), v4(lan, kEditor)},
         {{kEditor, kOurs}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed lookup becomes an error, not a "no". In the owner-less case pid 0 is missing
        // from the users, so the rule has to refuse that row without depending on a lookup of it.
        const auto lookup = [&](std::uint32_t pid) -> platform::Result<UserSid> {
            const auto found = c.users.find(pid);
            if (found == c.users.end()) return platform::fail("OpenProcess: no such process");
            return found->second;
        };
        auto held = platform::windows::listeners_held_by(c.rows, kPort, kEditor, kOurs, lookup);
        // This asks whether there is an answer at all; the answer itself is *held, which may well
        // be false.
        ASSERT_TRUE(held) << held.error().message;
        EXPECT_EQ(*held, c.held);
    }
}

// With the owner's pid itself 0 (as Wine reports it), even a table that
// names pid 0 as that owner refuses.
TEST(ListenerOwner, PidZeroIsNeverAnOwner) {
    const std::vector<ListenerRow> rows = {v4(loopback, 0)};
    // Row, owner and user all match here, so comparing alone would say yes; pid 0 has to be
    // refused for its own sake.
    auto held = platform::windows::listeners_held_by(rows, kPort, 0, kOurs, [](std::uint32_t) { return kOurs; });
    ASSERT_TRUE(held);
    EXPECT_FALSE(*held);
}

TEST(ListenerOwner, AnOwnerWhoseUserCannotBeReadIsAnError) {
    const std::vector<ListenerRow> rows = {v4(loopback, kEditor)};
    auto held = platform::windows::listeners_held_by(
        rows, kPort, kEditor, kOurs, [](std::uint32_t) -> platform::Result<UserSid> { return platform::fail("OpenProcessToken: denied"); });
    // The pid matches but its user is unknown, so neither yes nor no would be true; the lookup's
    // message comes through unchanged.
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error().message, "OpenProcessToken: denied");
}

TEST(ListenerOwner, ThisProcessHasAUserAndTheTablesCanBeRead) {
    auto own = platform::windows::current_user();
    ASSERT_TRUE(own) << own.error().message;
    // A SID starts with 8 fixed bytes: revision, count and a six-byte authority.
    EXPECT_GE(own->size(), 8U);
    auto same = platform::windows::process_user(GetCurrentProcessId());
    ASSERT_TRUE(same) << same.error().message;
    EXPECT_EQ(*same, *own);
    // Only the reading is checked, as the rows depend on the machine.
    auto rows = platform::windows::read_listener_rows();
    ASSERT_TRUE(rows) << rows.error().message;
}

}  // namespace
