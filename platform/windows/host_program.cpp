/*
 * Decides whether a path names a program of Wine's host by its first two bytes, and builds a
 * connected pair of loopback TCP sockets from ordinary Winsock calls. The pair is made in a fixed
 * order: Winsock is started, a listener is bound, our end connects, the other end is accepted, and
 * the two addresses are compared before either end is handed out. Each socket sits in an owning
 * wrapper as soon as it exists, so an early return closes whatever was made so far.
 */
#include "host_program.h"

#include <ws2tcpip.h>

#include <array>

#include "unique_handle.h"
#include "windows_error.h"
#include "winsock_start.h"

namespace platform::windows {

namespace {

// Wine's own export, present only there.
bool running_under_wine() {
    return GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name") != nullptr;
}

// Reads the thread's last Winsock code, so it must run right after the failed call, before another
// call replaces it.
Error socket_error(const char* call) { return windows_error(call, static_cast<DWORD>(WSAGetLastError())); }

// WSA_FLAG_OVERLAPPED is left out on purpose of use: a program that reads its standard streams
// with plain ReadFile needs a socket without overlapped I/O.
Result<UniqueSocket> stream_socket() {
    UniqueSocket made(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
    if (made.get() == INVALID_SOCKET) return fail(socket_error("WSASocketW"));
    return made;
}

bool same_address(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_family == b.sin_family && a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

}  // namespace

bool is_host_program(const std::filesystem::path& program) {
    if (!running_under_wine()) return false;
    const UniqueHandle file(CreateFileW(program.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    std::array<char, 2> start{};
    DWORD got = 0;
    if (!ReadFile(file.get(), start.data(), static_cast<DWORD>(start.size()), &got, nullptr)) return false;
    // A file of fewer than two bytes is no host program; one that starts with "#!" is.
    return got == start.size() && !(start[0] == 'M' && start[1] == 'Z');
}

Result<SocketPair> connected_socket_pair() {
    if (const int started = winsock_start_code(); started != 0) {
        return fail(windows_error("WSAStartup", static_cast<DWORD>(started)));
    }
    auto listener = stream_socket();
    if (!listener) return listener.failure();
    // The port stays 0, so bind lets the system pick a free one; getsockname then writes it back
    // here for connect to use.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (::bind(listener->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return fail(socket_error("bind"));
    }
    if (::listen(listener->get(), 1) != 0) return fail(socket_error("listen"));
    if (::getsockname(listener->get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return fail(socket_error("getsockname"));
    }
    auto ours = stream_socket();
    if (!ours) return ours.failure();
    // This completes before accept is called, because the connection waits in the listener's
    // backlog; one thread can therefore play both ends.
    if (::connect(ours->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return fail(socket_error("connect"));
    }
    UniqueSocket childs(::accept(listener->get(), nullptr, nullptr));
    if (childs.get() == INVALID_SOCKET) return fail(socket_error("accept"));
    // Another program may connect to the listener first: the accepted peer
    // must be our own end.
    sockaddr_in local{};
    sockaddr_in peer{};
    int local_length = sizeof local;
    int peer_length = sizeof peer;
    if (::getsockname(ours->get(), reinterpret_cast<sockaddr*>(&local), &local_length) != 0 ||
        ::getpeername(childs.get(), reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) {
        return fail(socket_error("getpeername"));
    }
    if (!same_address(local, peer)) return fail("Loopback socket pair was reached by another connection");
    // The accepted socket is made by the system: it must not reach a child
    // before it is asked to.
    if (!SetHandleInformation(childs.handle(), HANDLE_FLAG_INHERIT, 0)) {
        return fail(last_windows_error("SetHandleInformation"));
    }
    return SocketPair{std::move(*ours), std::move(childs)};
}

}  // namespace platform::windows
