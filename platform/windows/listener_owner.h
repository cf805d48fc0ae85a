// Who holds the TCP listeners that can take a connection to 127.0.0.1, as
// the system's listener tables and the processes' tokens tell it. The rule
// works on rows and a user lookup handed to it, so that tests can give it
// tables the running system would not (a listener of another user, an owner
// the table leaves unknown).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/result.h"

namespace platform::windows {

// One row of a listener table (IPv4 or IPv6).
struct ListenerRow {
    bool ipv6 = false;
    std::array<unsigned char, 16> address{};  // network order; IPv4 takes the first four bytes
    std::uint16_t port = 0;
    std::uint32_t owner_pid = 0;  // 0 when the system does not know it
};

// The bytes of a security identifier.
using UserSid = std::vector<unsigned char>;

// The user a process runs as: the user SID of its token.
using ProcessUserLookup = std::function<Result<UserSid>(std::uint32_t pid)>;

// True when at least one listener on `port` can take a connection to
// 127.0.0.1 and every such listener belongs to `pid`, whose user is
// `own_user`. An owner the table does not know (pid 0) refuses. IPv6
// listeners on the wildcard or mapped addresses count whether or not they
// are IPv6-only, since the table does not say.
Result<bool> listeners_held_by(std::span<const ListenerRow> rows, std::uint16_t port, std::uint32_t pid,
                               const UserSid& own_user, const ProcessUserLookup& user_of);

// The rows of both listener tables (GetExtendedTcpTable).
Result<std::vector<ListenerRow>> read_listener_rows();

// A process's user, opened with the least access that reads its token.
Result<UserSid> process_user(std::uint32_t pid);

// This process's user.
Result<UserSid> current_user();

}  // namespace platform::windows
