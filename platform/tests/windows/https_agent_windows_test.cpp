// The HTTPS agent's sockets on Windows, against a listener of the test that
// accepts and never answers: what the agent made is inspected while it waits.
#include "platform/https.h"

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>

#include "loopback_listener.h"

namespace {

using namespace std::chrono_literals;
using platform::https::Agent;
using platform::https::AgentOptions;
using platform::https::Request;
using platform::https::TransportErrorKind;

// The socket of this process whose local port is `port`, found among every
// handle value (only sockets answer getsockname).
std::optional<HANDLE> socket_with_local_port(std::uint16_t port) {
    // Handle values are multiples of 4, hence the step. A socket with a value above the range
    // gives nullopt, which the caller's assertion reports.
    for (std::uintptr_t value = 4; value <= 0x10000; value += 4) {
        sockaddr_in address{};
        int length = sizeof address;
        // The family is checked before the port because sin_port has its meaning only in an IPv4
        // address; the port arrives in network byte order.
        if (::getsockname(static_cast<SOCKET>(value), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == port) {
            return reinterpret_cast<HANDLE>(value);
        }
    }
    return std::nullopt;
}

Request request_to(std::uint16_t port) {
    Request request;
    request.url = "https://127.0.0.1:" + std::to_string(port) + "/";
    return request;
}

Agent agent() {
    AgentOptions options;
    options.user_agent = "Savoli-Test/1";
    options.overall_timeout = 20s;
    options.connect_timeout = 10s;
    return Agent(options);
}

TEST(WindowsHttpsAgent, ItsConnectionSocketIsNotInheritable) {
    platform_test::LoopbackListener listener;
    // The fetch blocks until the connection ends, so it runs on its own thread while this one
    // accepts and inspects.
    auto request = std::async(std::launch::async, [port = listener.port()] {
        Agent client = agent();
        return client.fetch(request_to(port), 1024);
    });
    const SOCKET accepted = listener.accept();
    ASSERT_NE(accepted, INVALID_SOCKET);
    sockaddr_in peer{};
    int length = sizeof peer;
    ASSERT_EQ(::getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &length), 0);

    // The peer's port seen from the accepted socket is the local port of the agent's socket. With
    // a listener on 5000 and an agent on 6000, the accepted socket has local port 5000 and peer
    // port 6000, so searching for 6000 cannot find the accepted socket by mistake.
    const auto client_socket = socket_with_local_port(ntohs(peer.sin_port));
    ASSERT_TRUE(client_socket.has_value()) << "the agent's socket is one of this process's handles";
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(*client_socket, &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0U);

    // Closing comes before get(): the listener never answers the handshake, so the fetch would
    // otherwise wait for its own time-out.
    listener.close_peer();
    EXPECT_FALSE(request.get()) << "a peer that closes before the handshake fails the request";
}

TEST(WindowsHttpsAgent, ARefusedConnectionIsATransientConnectFailure) {
    std::uint16_t port = 0;
    {
        // The inner block ends the listener's life, so its port is known but nobody listens there
        // when the agent connects.
        platform_test::LoopbackListener closed;
        port = closed.port();
    }
    Agent client = agent();
    auto fetched = client.fetch(request_to(port), 1024);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().kind, TransportErrorKind::ConnectFailed) << fetched.error().detail;
    EXPECT_EQ(fetched.error().io, platform::https::IoKind::ConnectionRefused) << fetched.error().detail;
    EXPECT_TRUE(fetched.error().transient());
}

}  // namespace
