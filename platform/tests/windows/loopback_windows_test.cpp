// Loopback connections on Windows against a listener of the test itself.
#include "platform/loopback.h"

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "handle_census.h"
#include "listener_owner.h"
#include "loopback_listener.h"

namespace {

using namespace std::chrono_literals;
using platform::LoopbackConnection;
using platform::SocketErrorKind;

using Listener = platform_test::LoopbackListener;

// Plays both ends of a loopback connection on one thread, which works because the connect
// completes in the listener's backlog before accept() runs. The client end is the
// LoopbackConnection under test, the other end a raw socket driven with recv and send. Around this
// exchange the tests cover time-outs, a refused connect, handle inheritance and the question of
// which process owns a listener.
platform::Result<LoopbackConnection, platform::SocketError> connect_to(const Listener& listener) {
    platform::SteadyClock clock;
    return LoopbackConnection::connect(listener.port(), clock, 2s);
}

// The span borrows the text, which must outlive it; the callers pass literals.
std::span<const unsigned char> bytes_of(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

TEST(WindowsLoopback, ConnectsSendsAndReceivesWithinItsTimeOuts) {
    Listener listener;
    auto connection = connect_to(listener);
    ASSERT_TRUE(connection) << connection.error().message;
    ASSERT_TRUE(connection->set_send_timeout(2000ms));
    ASSERT_TRUE(connection->set_receive_timeout(7000ms));
    const SOCKET peer = listener.accept();
    ASSERT_NE(peer, INVALID_SOCKET);

    auto sent = connection->send(bytes_of("request\n"));
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_EQ(*sent, 8U);
    char arrived[16] = {};
    EXPECT_EQ(::recv(peer, arrived, sizeof arrived, 0), 8);
    EXPECT_EQ(std::string_view(arrived, 8), "request\n");

    ASSERT_EQ(::send(peer, "reply\n", 6, 0), 6);
    unsigned char buffer[16] = {};
    auto got = connection->receive(buffer);
    ASSERT_TRUE(got) << got.error().message;
    // Only the first *got bytes were written by the receive, 6 for this reply.
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(buffer), *got), "reply\n");

    // The peer has read all 8 bytes of the request by now. Closing a socket with unread data
    // resets the connection, and the receive would fail instead of returning 0.
    listener.close_peer();
    auto end = connection->receive(buffer);
    ASSERT_TRUE(end) << end.error().message;
    EXPECT_EQ(*end, 0U) << "the peer's shutdown is the end of the stream";
}

TEST(WindowsLoopback, ReceiveWithNothingToReadTimesOut) {
    Listener listener;
    auto connection = connect_to(listener);
    ASSERT_TRUE(connection) << connection.error().message;
    // The peer stays open and silent, so neither data nor an end of stream can finish the receive
    // before the 40 ms are over.
    ASSERT_NE(listener.accept(), INVALID_SOCKET);
    ASSERT_TRUE(connection->set_receive_timeout(40ms));
    unsigned char buffer[16];
    auto got = connection->receive(buffer);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, SocketErrorKind::TimedOut);
    EXPECT_EQ(got.error().call, "recv") << got.error().message;
}

TEST(WindowsLoopback, ZeroTimeOutIsRefused) {
    Listener listener;
    auto connection = connect_to(listener);
    ASSERT_TRUE(connection) << connection.error().message;
    // Winsock takes a time-out of 0 as "wait for ever", the opposite of a short limit, so it has
    // to be refused before it gets there.
    EXPECT_FALSE(connection->set_send_timeout(0ms));
    EXPECT_FALSE(connection->set_receive_timeout(0ms));
}

TEST(WindowsLoopback, RefusedConnectNamesTheCall) {
    std::uint16_t port = 0;
    {
        // The listener is gone at the end of this block, leaving a port where nobody listens.
        Listener closed;
        port = closed.port();
    }
    platform::SteadyClock clock;
    // A longer limit than connect_to's leaves room for the system's refusal to arrive first; the
    // expected kind is Other, not TimedOut.
    auto connection = LoopbackConnection::connect(port, clock, 10s);
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().kind, SocketErrorKind::Other);
    EXPECT_EQ(connection.error().call, "connect") << connection.error().message;
}

TEST(WindowsLoopback, TheConnectionsSocketIsNotInheritable) {
    Listener listener;
    // Taken after the listener is made: a socket from plain socket() is inheritable, so the
    // listener's own handle has to be in both lists.
    const std::vector<HANDLE> before = platform_test::inheritable_handles();
    auto connection = connect_to(listener);
    ASSERT_TRUE(connection) << connection.error().message;
    EXPECT_EQ(platform_test::inheritable_handles(), before);
}

// The real tables: the answer for this process's own listener is whatever
// owner the system reports for it (Wine reports pid 0, which refuses).
TEST(WindowsLoopback, OwnerOfARealListenerIsAskedOfTheSystemsTable) {
    Listener listener;
    auto rows = platform::windows::read_listener_rows();
    ASSERT_TRUE(rows) << rows.error().message;
    // The port alone is not enough, as an IPv6 socket may use the same number.
    const auto row = std::find_if(rows->begin(), rows->end(), [&](const platform::windows::ListenerRow& r) {
        return r.port == listener.port() && !r.ipv6;
    });
    ASSERT_NE(row, rows->end()) << "the table lists the listener";
    const auto own = static_cast<std::uint32_t>(GetCurrentProcessId());
    auto held = platform::loopback_listener_held_by(listener.port(), own);
    ASSERT_TRUE(held) << held.error().message;
    // The expected answer comes from the row just read, so the test holds whether the system
    // reports this process or pid 0.
    EXPECT_EQ(*held, row->owner_pid == own);

    // Another pid than this process's, in the usual steps of 4. Whether such a process exists does
    // not matter: the answer must be "no", not an error.
    auto other_pid = platform::loopback_listener_held_by(listener.port(), own + 4);
    ASSERT_TRUE(other_pid) << other_pid.error().message;
    EXPECT_FALSE(*other_pid);
}

}  // namespace
