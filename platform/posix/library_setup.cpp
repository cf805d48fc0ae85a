// How libcurl meets Linux: malloc's usable block size, close-on-exec sockets
// (its socket pairs included) and errno values as I/O kinds.
#include "../common/library_setup.h"

#include <malloc.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace platform::detail {

std::size_t allocated_size(void* block) { return malloc_usable_size(block); }

curl_socket_t open_connection_socket(void*, curlsocktype, curl_sockaddr* address) {
    const int made = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    return made < 0 ? CURL_SOCKET_BAD : made;
}

https::IoKind io_kind_of(long os_error) {
    using https::IoKind;
    switch (os_error) {
    case 0: return IoKind::None;
    case ECONNREFUSED: return IoKind::ConnectionRefused;
    case ECONNRESET: return IoKind::ConnectionReset;
    case EHOSTUNREACH: return IoKind::HostUnreachable;
    case ENETUNREACH: return IoKind::NetworkUnreachable;
    case ECONNABORTED: return IoKind::ConnectionAborted;
    case ENOTCONN: return IoKind::NotConnected;
    case ENETDOWN: return IoKind::NetworkDown;
    case EPIPE: return IoKind::BrokenPipe;
    case EAGAIN: return IoKind::WouldBlock;
    case ETIMEDOUT: return IoKind::TimedOut;
    case EINTR: return IoKind::Interrupted;
    default: return IoKind::Other;
    }
}

}  // namespace platform::detail

// libcurl makes the wake-up pair of its transfer loop with socketpair, without
// a close-on-exec flag and without a hook to change that, and keeps it for
// the life of a transfer handle. So every socket pair of this process is made
// close-on-exec; nothing in the hub hands one to a child by its number (a
// child's descriptors are set up by duplicating, which clears the flag).
extern "C" int socketpair(int domain, int type, int protocol, int fds[2]) noexcept {
    return static_cast<int>(::syscall(SYS_socketpair, domain, type | SOCK_CLOEXEC, protocol, fds));
}
