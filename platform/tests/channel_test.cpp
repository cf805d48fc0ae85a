/*
 * Checks what a full, empty or closed channel answers and how blocked calls end. Where a test uses
 * one thread, the order of its calls fixes every result; two tests start threads to exercise the
 * blocking send and receive. Closing works from both sides: the receiver gets Closed once the last
 * sender is gone and the queued values are taken, and a sender gets it once the receiver is gone.
 */
#include "platform/channel.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "result_checks.h"

namespace {

using platform::ReceiveError;
using platform::SendError;

TEST(ChannelTest, BoundedChannelRefusesWhenFullAndKeepsTheRefusedValue) {
    auto channel = platform::make_bounded_channel<std::string>(2);
    std::string a = "a", b = "b", c = "c";
    ASSERT_TRUE(succeeded(channel.sender.try_send(std::move(a))));
    ASSERT_TRUE(succeeded(channel.sender.try_send(std::move(b))));
    auto refused = channel.sender.try_send(std::move(c));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), SendError::Full);
    EXPECT_EQ(c, "c");  // not moved from

    // Taking "a" frees one of the two places, so the value refused above can now be sent. The
    // values then come out in the order they went in.
    EXPECT_EQ(*channel.receiver.try_receive(), "a");
    ASSERT_TRUE(succeeded(channel.sender.try_send(std::move(c))));
    EXPECT_EQ(*channel.receiver.try_receive(), "b");
    EXPECT_EQ(*channel.receiver.try_receive(), "c");
    EXPECT_EQ(channel.receiver.try_receive().error(), ReceiveError::Empty);
}

TEST(ChannelTest, ClosedOnlyWhenEverySenderIsGone) {
    auto channel = platform::make_unbounded_channel<int>();
    auto second = channel.sender;
    ASSERT_TRUE(succeeded(second.try_send(1)));
    channel.sender.close();
    EXPECT_EQ(*channel.receiver.try_receive(), 1);
    EXPECT_EQ(channel.receiver.try_receive().error(), ReceiveError::Empty);  // `second` still lives
    second.close();
    EXPECT_EQ(channel.receiver.try_receive().error(), ReceiveError::Closed);
    // The blocking call may be used here only because no sender is left; on an open, empty channel
    // it would wait.
    EXPECT_EQ(channel.receiver.receive().error(), ReceiveError::Closed);
}

TEST(ChannelTest, SendersSeeClosedOnceTheReceiverIsGone) {
    auto channel = platform::make_bounded_channel<int>(1);
    channel.receiver.close();
    EXPECT_EQ(channel.sender.try_send(1).error(), SendError::Closed);
    EXPECT_EQ(channel.sender.send(1).error(), SendError::Closed);
}

TEST(ChannelTest, BlockedSendWakesWhenTheReceiverGoes) {
    auto channel = platform::make_bounded_channel<int>(1);
    ASSERT_TRUE(succeeded(channel.sender.try_send(1)));
    platform::Status<SendError> result;
    std::thread sender([&] { result = channel.sender.send(2); });
    // The thread may or may not have reached send() yet. Either way the 1 fills the only place and
    // is never taken, so send(2) can end only with Closed.
    channel.receiver.close();
    sender.join();
    EXPECT_EQ(result.error(), SendError::Closed);
}

TEST(ChannelTest, ManySendersOneReceiverLoseAndDuplicateNothing) {
    constexpr int senders = 8;
    constexpr int per_sender = 500;
    auto channel = platform::make_bounded_channel<int>(4);
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s) {
        threads.emplace_back([tx = channel.sender, s]() mutable {
            // Sender 0 sends 0 to 499 and sender 7 sends 3500 to 3999. The ranges do not overlap,
            // so a number seen twice was duplicated by the channel.
            for (int i = 0; i < per_sender; ++i) ASSERT_TRUE(succeeded(tx.send(s * per_sender + i)));
        });
    }
    // The threads hold copies, so this sender must go too, or the loop below would never receive
    // Closed.
    channel.sender.close();
    std::set<int> seen;
    for (;;) {
        auto got = channel.receiver.receive();
        if (!got) {
            EXPECT_EQ(got.error(), ReceiveError::Closed);
            break;
        }
        EXPECT_TRUE(seen.insert(*got).second);
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(senders * per_sender));
}

TEST(ChannelTest, ReceiveForReturnsEmptyWhenNothingArrives) {
    auto channel = platform::make_unbounded_channel<int>();
    EXPECT_EQ(channel.receiver.receive_for(std::chrono::milliseconds(1)).error(), ReceiveError::Empty);
    ASSERT_TRUE(succeeded(channel.sender.try_send(5)));
    EXPECT_EQ(*channel.receiver.receive_for(std::chrono::milliseconds(1)), 5);
}

}  // namespace
