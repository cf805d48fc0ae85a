// TCP connections to a listener on this machine's IPv4 loopback address, and
// the question who owns that listener. Descriptors are close-on-exec, and a
// peer that goes away mid-send is an error, never a signal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/clock.h"
#include "platform/result.h"

namespace platform {

enum class SocketErrorKind {
    Other,
    TimedOut,  // a send or receive waited its whole time-out, or a connect its limit
};

struct SocketError {
    SocketErrorKind kind = SocketErrorKind::Other;
    std::string message;
    std::string call{};  // the system call that failed, for a developer only

    operator Error() const { return Error{message, call}; }
};

// One connection to 127.0.0.1, closed when dropped.
class LoopbackConnection {
public:
    // Connects to 127.0.0.1:`port`, giving up once `limit` has passed on `clock`.
    [[nodiscard]] static Result<LoopbackConnection, SocketError> connect(std::uint16_t port, const MonotonicClock& clock,
                                                                         MonotonicDuration limit);

    LoopbackConnection(LoopbackConnection&& other) noexcept;
    LoopbackConnection& operator=(LoopbackConnection&& other) noexcept;
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;
    ~LoopbackConnection();

    // How long one send or receive may wait; zero is refused (it would mean
    // no limit on POSIX).
    Status<SocketError> set_send_timeout(std::chrono::milliseconds timeout);
    Status<SocketError> set_receive_timeout(std::chrono::milliseconds timeout);

    // The count of bytes the system took, which may be fewer than offered.
    Result<std::size_t, SocketError> send(std::span<const unsigned char> bytes);
    // Up to `buffer.size()` bytes; 0 once the peer has shut its side down.
    Result<std::size_t, SocketError> receive(std::span<unsigned char> buffer);

    void close();

private:
#ifdef _WIN32
    explicit LoopbackConnection(std::uintptr_t socket) : socket_(socket) {}
    // The SOCKET, non-blocking: each send and receive waits for it with its
    // own time-out (zero: none set, no limit), since a socket whose
    // SO_RCVTIMEO ran out is in an undefined state there.
    std::uintptr_t socket_ = ~std::uintptr_t{0};
    std::chrono::milliseconds send_timeout_{0};
    std::chrono::milliseconds receive_timeout_{0};
#else
    explicit LoopbackConnection(int descriptor) : descriptor_(descriptor) {}
    int descriptor_ = -1;
#endif
};

// Whether every listener that can take a connection to 127.0.0.1:`port` (an
// IPv6-only one cannot) is held by the process `pid` and runs as this
// process's user: on Linux the socket-diagnostics interface gives each
// listener's user id, socket inode and IPv6-only flag, and the inode must be
// one of `pid`'s open descriptors; on Windows the extended TCP table gives
// the owning process id, whose token must be of this user (an owner the
// table does not know, pid 0, refuses; the table does not say whether an
// IPv6 listener is IPv6-only, so a wildcard one counts). False when no
// listener is found. An error when the tables cannot be read.
Result<bool> loopback_listener_held_by(std::uint16_t port, std::uint32_t pid);

}  // namespace platform
