// Programs of Wine's host system. A Windows program under Wine can start one
// by its Z: path, but Wine hands such a program only the streams it has a
// host descriptor for: files and sockets, never its pipes (they live in its
// server), and no streams at all when the start asks for no window. It gives
// no process handle for it either.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <filesystem>
#include <utility>

#include "platform/result.h"

namespace platform::windows {

// Whether `program` is one: under Wine, a file that does not begin as every
// Windows program does ("MZ").
bool is_host_program(const std::filesystem::path& program);

// One owned SOCKET, closed when dropped.
class UniqueSocket {
public:
    UniqueSocket() = default;
    explicit UniqueSocket(SOCKET socket) : socket_(socket) {}
    UniqueSocket(UniqueSocket&& other) noexcept : socket_(std::exchange(other.socket_, INVALID_SOCKET)) {}
    UniqueSocket& operator=(UniqueSocket&& other) noexcept {
        if (this != &other) {
            reset();
            socket_ = std::exchange(other.socket_, INVALID_SOCKET);
        }
        return *this;
    }
    UniqueSocket(const UniqueSocket&) = delete;
    UniqueSocket& operator=(const UniqueSocket&) = delete;
    ~UniqueSocket() { reset(); }

    SOCKET get() const { return socket_; }
    // As the HANDLE it also is, for the child's standard handles.
    HANDLE handle() const { return reinterpret_cast<HANDLE>(socket_); }
    SOCKET release() { return std::exchange(socket_, INVALID_SOCKET); }
    void reset() {
        if (socket_ != INVALID_SOCKET) closesocket(socket_);
        socket_ = INVALID_SOCKET;
    }

private:
    SOCKET socket_ = INVALID_SOCKET;
};

// Two connected loopback TCP sockets, neither inheritable: one end stays
// here, the other becomes one of the child's standard streams.
struct SocketPair {
    UniqueSocket ours;
    UniqueSocket childs;
};

// The pair, through a listener of its own on 127.0.0.1 that takes one
// connection: a connection from anyone but our own end is refused.
Result<SocketPair> connected_socket_pair();

}  // namespace platform::windows
