// Test support: a listening Winsock socket on 127.0.0.1 and a port the
// system chose, closed when dropped, with the one connection it accepted.
#pragma once

#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace platform_test {

// Listens from construction on, so a client can connect before accept() is called: the system
// completes the connection and keeps it in the backlog. accept() blocks until one is there and
// keeps ownership of the socket it returns, which close_peer() or the destructor closes.
class LoopbackListener {
public:
    LoopbackListener() {
        WSADATA data{};
        // EXPECT, since the ASSERT macros return from the function and cannot stand in a
        // constructor.
        EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        // The port is still 0 here, which lets the system choose; getsockname reads the choice
        // back.
        EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(socket_, 4), 0);
        EXPECT_EQ(::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    ~LoopbackListener() {
        // Both sockets are closed before WSACleanup ends the use of Winsock.
        close_peer();
        closesocket(socket_);
        WSACleanup();
    }

    std::uint16_t port() const { return port_; }

    SOCKET accept() {
        peer_ = ::accept(socket_, nullptr, nullptr);
        return peer_;
    }

    void close_peer() {
        if (peer_ != INVALID_SOCKET) closesocket(peer_);
        // Forgetting the socket makes a second call, such as the destructor's, do nothing.
        peer_ = INVALID_SOCKET;
    }

private:
    SOCKET socket_ = INVALID_SOCKET;
    SOCKET peer_ = INVALID_SOCKET;
    std::uint16_t port_ = 0;
};

}  // namespace platform_test
