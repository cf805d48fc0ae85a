/*
 * Checks receive_within, which waits for a channel value until a given clock has moved past the
 * limit. The first test moves a manual clock from the main thread while another thread waits, so
 * the timing does not depend on real time; the second uses the real clock with a limit too large
 * to add to it.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <thread>

#include "manual_clock.h"
#include "result_checks.h"

namespace {

using platform::ReceiveError;
using std::chrono::milliseconds;

TEST(ReceiveWithin, AValueAClosedChannelOrEmptyOnceTheClockHasMovedOn) {
    dev::ManualClock clock;
    auto channel = platform::make_unbounded_channel<int>();

    // Nothing comes: the wait ends when the test's clock passes its end, and
    // not before (the clock reports 250 ms left until then).
    platform::Result<int, ReceiveError> waited = platform::fail(ReceiveError::Closed);
    std::thread waiter([&] { waited = platform::receive_within(channel.receiver, clock, milliseconds(250)); });
    // Advancing before the waiter has begun would shift its start. After 100 of the 250 ms, 150
    // must be left.
    ASSERT_TRUE(clock.await_wait(milliseconds(250)));
    clock.advance(milliseconds(100));
    ASSERT_TRUE(clock.await_wait(milliseconds(150)));
    clock.advance(milliseconds(150));
    waiter.join();
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error(), ReceiveError::Empty);

    ASSERT_TRUE(succeeded(channel.sender.try_send(4)));
    EXPECT_EQ(*platform::receive_within(channel.receiver, clock, milliseconds(250)), 4);
    EXPECT_EQ(platform::receive_within(channel.receiver, clock, milliseconds(0)).error(), ReceiveError::Empty);
    channel.sender.close();
    // Nobody advances the clock here, so Closed has to come without waiting for the limit.
    EXPECT_EQ(platform::receive_within(channel.receiver, clock, milliseconds(250)).error(), ReceiveError::Closed);
}

TEST(ReceiveWithin, AnEndBeyondTheClockWaitsWithoutOne) {
    platform::SteadyClock clock;
    auto channel = platform::make_unbounded_channel<int>();
    std::thread sender([tx = std::move(channel.sender)]() mutable { ASSERT_TRUE(succeeded(tx.try_send(9))); });
    EXPECT_EQ(*platform::receive_within(channel.receiver, clock, platform::MonotonicDuration::max()), 9);
    sender.join();
}

}  // namespace
