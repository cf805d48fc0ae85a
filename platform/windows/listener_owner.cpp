/*
 * Answers whether one process, running as a given user, holds the listeners on a port that could
 * take a connection to 127.0.0.1. The system's IPv4 and IPv6 tables are read as raw bytes, checked
 * for length and turned into one list of rows. The decision works on that list and looks up the
 * process's user only once the matching rows all name the expected process. Users are compared as
 * the bytes of the SID in a process token.
 */
#include "listener_owner.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "unique_handle.h"
#include "windows_error.h"

namespace platform::windows {

namespace {

// A machine has far fewer listeners than this; more means a table we will not read.
constexpr std::size_t max_listeners_read = 65'536;
// The table may grow between asking its size and reading it.
constexpr int table_read_attempts = 4;

bool reaches_loopback(const ListenerRow& row) {
    static constexpr std::array<unsigned char, 4> v4_loopback{127, 0, 0, 1};
    static constexpr std::array<unsigned char, 4> v4_any{};
    static constexpr std::array<unsigned char, 16> v6_any{};
    static constexpr std::array<unsigned char, 16> mapped_loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
    static constexpr std::array<unsigned char, 16> mapped_any{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0};
    if (!row.ipv6) {
        const auto first = std::span(row.address).first<4>();
        return std::ranges::equal(first, v4_loopback) || std::ranges::equal(first, v4_any);
    }
    return row.address == v6_any || row.address == mapped_loopback || row.address == mapped_any;
}

// One table of TCP_TABLE_OWNER_PID_LISTENER rows, as the bytes the system wrote.
template <class Table>
Result<std::vector<unsigned char>> read_table(ULONG family) {
    constexpr std::size_t cap = sizeof(Table) + max_listeners_read * sizeof(Table::table[0]);
    std::vector<unsigned char> bytes;
    for (int attempt = 0; attempt < table_read_attempts; ++attempt) {
        auto size = static_cast<DWORD>(bytes.size());
        // The first pass has no buffer and only learns the size needed, through
        // ERROR_INSUFFICIENT_BUFFER; that leaves three passes that can read rows.
        const DWORD read = GetExtendedTcpTable(bytes.empty() ? nullptr : bytes.data(), &size, FALSE, family,
                                               TCP_TABLE_OWNER_PID_LISTENER, 0);
        if (read == NO_ERROR) {
            bytes.resize(std::min<std::size_t>(size, bytes.size()));
            return bytes;
        }
        if (read != ERROR_INSUFFICIENT_BUFFER) return fail(windows_error("GetExtendedTcpTable", read));
        // Checked before the resize, so a huge reported size is never allocated.
        if (size > cap) return fail("Too many listeners to read");
        bytes.resize(size);
    }
    return fail("Cannot read the listener table");
}

// The rows of a table read by `read_table`, each through `convert`.
template <class Table, class Convert>
Status<> append_rows(const std::vector<unsigned char>& bytes, std::vector<ListenerRow>& rows, Convert convert) {
    // Without this check the subtraction below could wrap around for a buffer shorter than the row
    // count field.
    if (bytes.size() < sizeof(DWORD)) return fail("Cannot read the listener table");
    const auto* table = reinterpret_cast<const Table*>(bytes.data());
    const std::size_t room = (bytes.size() - offsetof(Table, table)) / sizeof(table->table[0]);
    // The count is believed only as far as the bytes go: 52 bytes of IPv4 table hold (52 - 4) / 24
    // = 2 rows, so a count of 3 is refused.
    if (table->dwNumEntries > room) return fail("Cannot read the listener table");
    for (DWORD i = 0; i < table->dwNumEntries; ++i) rows.push_back(convert(table->table[i]));
    return {};
}

// The port sits in the low 16 bits in network order: 8080 is 0x1F90, arrives as 0x901F and is
// swapped back by ntohs.
std::uint16_t local_port(DWORD port) { return ntohs(static_cast<u_short>(port)); }

Result<UserSid> token_user(HANDLE process) {
    HANDLE opened = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &opened)) return fail(last_windows_error("OpenProcessToken"));
    const UniqueHandle token(opened);
    DWORD size = 0;
    // This call is expected to fail and serves only to fill in the size; a size too small for
    // TOKEN_USER reveals a real failure.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size < sizeof(TOKEN_USER)) return fail(last_windows_error("GetTokenInformation"));
    std::vector<unsigned char> information(size);
    if (!GetTokenInformation(token.get(), TokenUser, information.data(), size, &size)) {
        return fail(last_windows_error("GetTokenInformation"));
    }
    // The SID lies inside `information`, so its bytes are copied out before that buffer goes.
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(information.data())->User.Sid;
    if (!IsValidSid(sid)) return fail("Process token holds no valid user");
    const auto* first = static_cast<const unsigned char*>(sid);
    return UserSid(first, first + GetLengthSid(sid));
}

}  // namespace

Result<bool> listeners_held_by(std::span<const ListenerRow> rows, std::uint16_t port, std::uint32_t pid,
                               const UserSid& own_user, const ProcessUserLookup& user_of) {
    bool found = false;
    for (const ListenerRow& row : rows) {
        if (row.port != port || !reaches_loopback(row)) continue;
        // One foreign row settles it: with owners 40 and 52 on the port, asking for 40 gives
        // false. Testing 0 separately keeps a `pid` of 0 from matching unknown owners.
        if (row.owner_pid == 0 || row.owner_pid != pid) return false;
        found = true;
    }
    if (!found) return false;
    auto user = user_of(pid);
    if (!user) return user.failure();
    // An empty `own_user` never matches, even if the lookup returns an empty SID too.
    return !own_user.empty() && *user == own_user;
}

Result<std::vector<ListenerRow>> read_listener_rows() {
    std::vector<ListenerRow> rows;
    auto v4 = read_table<MIB_TCPTABLE_OWNER_PID>(AF_INET);
    if (!v4) return v4.failure();
    auto added = append_rows<MIB_TCPTABLE_OWNER_PID>(*v4, rows, [](const MIB_TCPROW_OWNER_PID& r) {
        ListenerRow row{false, {}, local_port(r.dwLocalPort), r.dwOwningPid};
        std::memcpy(row.address.data(), &r.dwLocalAddr, sizeof r.dwLocalAddr);
        return row;
    });
    if (!added) return added.failure();
    // Either table failing fails the whole read, since a partial list could hide another process's
    // listener.
    auto v6 = read_table<MIB_TCP6TABLE_OWNER_PID>(AF_INET6);
    if (!v6) return v6.failure();
    added = append_rows<MIB_TCP6TABLE_OWNER_PID>(*v6, rows, [](const MIB_TCP6ROW_OWNER_PID& r) {
        ListenerRow row{true, {}, local_port(r.dwLocalPort), r.dwOwningPid};
        std::memcpy(row.address.data(), r.ucLocalAddr, sizeof r.ucLocalAddr);
        return row;
    });
    if (!added) return added.failure();
    return rows;
}

Result<UserSid> process_user(std::uint32_t pid) {
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return fail(last_windows_error("OpenProcess"));
    return token_user(process.get());
}

// GetCurrentProcess returns a pudo handle that needs no closing.
Result<UserSid> current_user() { return token_user(GetCurrentProcess()); }

}  // namespace platform::windows
