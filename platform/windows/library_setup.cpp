// How libcurl meets Windows: the C runtime's block size, sockets made
// non-inheritable, and Winsock error numbers as I/O kinds. The socket pairs
// curl makes inside (its wake-up pair, its resolver's) come from plain
// socket() calls no option reaches; they stay inheritable handles, which no
// child gets, since every child is started with an explicit handle list.
#include "../common/library_setup.h"

#include <winsock2.h>
#include <malloc.h>

namespace platform::detail {

// The C runtime knows a block's size as asked for. The wiping realloc never
// grows a block in place, so nothing was written past it.
std::size_t allocated_size(void* block) { return _msize(block); }

curl_socket_t open_connection_socket(void*, curlsocktype, curl_sockaddr* address) {
    return WSASocketW(address->family, address->socktype, address->protocol, nullptr, 0,
                      WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

https::IoKind io_kind_of(long os_error) {
    using https::IoKind;
    switch (os_error) {
    case 0: return IoKind::None;
    case WSAECONNREFUSED: return IoKind::ConnectionRefused;
    case WSAECONNRESET: return IoKind::ConnectionReset;
    case WSAEHOSTUNREACH: return IoKind::HostUnreachable;
    case WSAENETUNREACH: return IoKind::NetworkUnreachable;
    case WSAECONNABORTED: return IoKind::ConnectionAborted;
    case WSAENOTCONN: return IoKind::NotConnected;
    case WSAENETDOWN: return IoKind::NetworkDown;
    case WSAESHUTDOWN: return IoKind::BrokenPipe;
    case WSAEWOULDBLOCK: return IoKind::WouldBlock;
    case WSAETIMEDOUT: return IoKind::TimedOut;
    case WSAEINTR: return IoKind::Interrupted;
    default: return IoKind::Other;
    }
}

}  // namespace platform::detail
