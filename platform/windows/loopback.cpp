// Loopback TCP on Windows: Winsock sockets made non-inheritable and kept
// non-blocking, a connect waited for with select, and each send or receive
// waited for with its own time-out (SO_SNDTIMEO and SO_RCVTIMEO leave a
// socket in an undefined state once they run out). Listener owners from the
// extended TCP tables and the owning process's token.
#include "platform/loopback.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "listener_owner.h"
#include "windows_error.h"
#include "winsock_start.h"

namespace platform {

namespace {

// Picks which of select's two sets the socket is put in.
enum class Readiness { Read, Write };

// FIONBIO is an unsigned value that ioctlsocket takes as a long.
constexpr long non_blocking_command = static_cast<long>(FIONBIO);

// Takes the code as an argument because WSAStartup and SO_ERROR deliver theirs directly, not
// through WSAGetLastError. A refused connection, like other codes that are not about time, becomes
// Other.
SocketError socket_error(const char* call, int code) {
    const bool timed_out = code == WSAETIMEDOUT || code == WSAEWOULDBLOCK;
    const Error error = windows_error(call, static_cast<DWORD>(code));
    return {timed_out ? SocketErrorKind::TimedOut : SocketErrorKind::Other, error.message, error.call};
}

SocketError timed_out(const char* call) { return socket_error(call, WSAETIMEDOUT); }

Status<SocketError> winsock_ready() {
    if (const int started = windows::winsock_start_code(); started != 0) {
        return fail(socket_error("WSAStartup", started));
    }
    return {};
}

// Saturates instead of overflowing: with the clock at 10 s and a limit of MonotonicDuration's
// maximum, the sum would not fit, so the result is the latest instant there is.
MonotonicInstant deadline_after(const MonotonicClock& clock, MonotonicDuration limit) {
    const MonotonicInstant start = clock.now();
    return limit > MonotonicInstant::max() - start ? MonotonicInstant::max() : start + limit;
}

// Waits until the socket is ready for `readiness` (or has failed, which the
// next call reports), until `deadline` on `clock`: false when the time ran out.
Result<bool, SocketError> wait_ready(SOCKET socket, Readiness readiness, const MonotonicClock& clock,
                                     MonotonicInstant deadline) {
    for (;;) {
        // Rounding up makes a remaining 0.3 ms wait 1 ms; rounded down it would be 0, and the loop
        // would spin until the deadline.
        const auto slice = std::chrono::ceil<std::chrono::milliseconds>(clock.wait_slice(deadline)).count();
        // No single select lasts over a second, after which the clock is read again. A slice of
        // 250 ms becomes 0 s and 250,000 microseconds.
        const auto ms = std::clamp<std::int64_t>(slice, 0, 1000);
        timeval limit{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
        // Both sets are rebuilt in each round because select overwrites them with its result.
        fd_set ready_set;
        FD_ZERO(&ready_set);
        FD_SET(socket, &ready_set);
        // Winsock reports a failed non-blocking connect in this set, not in the write set; without
        // it a refused connect would look like a time-out.
        fd_set failed_set;
        FD_ZERO(&failed_set);
        FD_SET(socket, &failed_set);
        const int ready = ::select(0, readiness == Readiness::Read ? &ready_set : nullptr,
                                   readiness == Readiness::Write ? &ready_set : nullptr, &failed_set, &limit);
        if (ready == SOCKET_ERROR) return fail(socket_error("select", WSAGetLastError()));
        if (ready > 0) return true;
        // Tested after select, so even a deadline already past gets one look at the socket.
        if (clock.now() >= deadline) return false;
    }
}

// The deadline of one send or receive: none set waits without one.
MonotonicInstant io_deadline(const MonotonicClock& clock, std::chrono::milliseconds timeout) {
    if (timeout.count() <= 0) return MonotonicInstant::max();
    return deadline_after(clock, timeout);
}

// One send or receive: the call at once, then waits for readiness while it
// would block, until the time-out.
template <class Call>
Result<std::size_t, SocketError> transfer(SOCKET socket, Readiness readiness, std::chrono::milliseconds timeout,
                                          const char* call_name, Call call) {
    const SteadyClock clock;
    // Fixed once before the loop, so repeated waits share one time-out and do not each start a new
    // one.
    const MonotonicInstant deadline = io_deadline(clock, timeout);
    for (;;) {
        const int moved = call();
        // Zero counts as success: from recv it means that the peer has closed its sending side.
        if (moved != SOCKET_ERROR) return static_cast<std::size_t>(moved);
        const int code = WSAGetLastError();
        if (code != WSAEWOULDBLOCK) return fail(socket_error(call_name, code));
        // Readiness is only a hint, so the loop goes back to the call itself, which may report
        // that it would block once more.
        auto ready = wait_ready(socket, readiness, clock, deadline);
        if (!ready) return ready.failure();
        if (!*ready) return fail(timed_out(call_name));
    }
}

// Winsock takes lengths as int. A span of 3,221,225,472 bytes is cut to 2,147,483,647, and the
// caller learns from the returned count how much was moved.
int chunk(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, INT_MAX)); }

// Being ready here means only that the connect has ended, well or badly; SO_ERROR then tells
// which, with 0 for a connection made.
Status<SocketError> await_connect(SOCKET socket, const MonotonicClock& clock, MonotonicDuration limit) {
    auto ready = wait_ready(socket, Readiness::Write, clock, deadline_after(clock, limit));
    if (!ready) return ready.failure();
    if (!*ready) return fail(SocketError{SocketErrorKind::TimedOut, "Connection timed out"});
    int pending = 0;
    int length = sizeof pending;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &length) != 0) {
        return fail(socket_error("getsockopt", WSAGetLastError()));
    }
    if (pending != 0) return fail(socket_error("connect", pending));
    return {};
}

}  // namespace

Result<LoopbackConnection, SocketError> LoopbackConnection::connect(std::uint16_t port, const MonotonicClock& clock,
                                                                    MonotonicDuration limit) {
    if (auto ready = winsock_ready(); !ready) return ready.failure();
    const SOCKET socket =
        WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) return fail(socket_error("WSASocketW", WSAGetLastError()));
    // Takes ownership at once, so the failing returns below close the socket.
    LoopbackConnection connection(static_cast<std::uintptr_t>(socket));
    // Set before connect, so that connect returns at once with WSAEWOULDBLOCK and `limit` governs
    // the wait. The socket stays non-blocking afterwards, which `transfer` relies on to keep its
    // time-outs.
    u_long non_blocking = 1;
    if (::ioctlsocket(socket, non_blocking_command, &non_blocking) != 0) return fail(socket_error("ioctlsocket", WSAGetLastError()));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int code = WSAGetLastError();
        if (code != WSAEWOULDBLOCK) return fail(socket_error("connect", code));
        if (auto connected = await_connect(socket, clock, limit); !connected) return connected.failure();
    }
    return connection;
}

// The source is left with INVALID_SOCKET, so its destructor closes nothing; its time-outs are
// merely copied.
LoopbackConnection::LoopbackConnection(LoopbackConnection&& other) noexcept
    : socket_(std::exchange(other.socket_, INVALID_SOCKET)),
      send_timeout_(other.send_timeout_),
      receive_timeout_(other.receive_timeout_) {}

LoopbackConnection& LoopbackConnection::operator=(LoopbackConnection&& other) noexcept {
    // On self-assignment, close() would drop the very socket about to be taken over.
    if (this != &other) {
        close();
        socket_ = std::exchange(other.socket_, INVALID_SOCKET);
        send_timeout_ = other.send_timeout_;
        receive_timeout_ = other.receive_timeout_;
    }
    return *this;
}

LoopbackConnection::~LoopbackConnection() { close(); }

void LoopbackConnection::close() {
    if (socket_ != INVALID_SOCKET) ::closesocket(static_cast<SOCKET>(socket_));
    // Makes a second close() do nothing, which matters as the destructor calls it too.
    socket_ = INVALID_SOCKET;
}

Status<SocketError> LoopbackConnection::set_send_timeout(std::chrono::milliseconds timeout) {
    // Zero must be refused here, because `io_deadline` reads zero or less as no time limit.
    if (timeout.count() <= 0) return fail(SocketError{SocketErrorKind::Other, "Socket time-out must be positive"});
    send_timeout_ = timeout;
    return {};
}

Status<SocketError> LoopbackConnection::set_receive_timeout(std::chrono::milliseconds timeout) {
    if (timeout.count() <= 0) return fail(SocketError{SocketErrorKind::Other, "Socket time-out must be positive"});
    receive_timeout_ = timeout;
    return {};
}

// May send fewer bytes than given, so the caller must go on with the rest. The time-out covers one
// call and starts afresh with the next.
Result<std::size_t, SocketError> LoopbackConnection::send(std::span<const unsigned char> bytes) {
    const auto socket = static_cast<SOCKET>(socket_);
    return transfer(socket, Readiness::Write, send_timeout_, "send", [&] {
        return ::send(socket, reinterpret_cast<const char*>(bytes.data()), chunk(bytes.size()), 0);
    });
}

// Returns as soon as some bytes are there, not when the buffer is full; a result of 0 means the
// peer has finished sending.
Result<std::size_t, SocketError> LoopbackConnection::receive(std::span<unsigned char> buffer) {
    const auto socket = static_cast<SOCKET>(socket_);
    return transfer(socket, Readiness::Read, receive_timeout_, "recv", [&] {
        return ::recv(socket, reinterpret_cast<char*>(buffer.data()), chunk(buffer.size()), 0);
    });
}

// The answer holds for the moment the tables were read; a listener opened later is not seen. A
// failed lookup comes back as an error, distinct from false.
Result<bool> loopback_listener_held_by(std::uint16_t port, std::uint32_t pid) {
    auto own = windows::current_user();
    if (!own) return own.failure();
    auto rows = windows::read_listener_rows();
    if (!rows) return rows.failure();
    return windows::listeners_held_by(*rows, port, pid, *own, windows::process_user);
}

}  // namespace platform
