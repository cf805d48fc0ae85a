// The key latch on its own: events in the polls between frames, against what
// the toolkit is handed before each frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hub/key_latch.h"

namespace shell {
namespace {

constexpr int key_a = 65;
constexpr int key_b = 66;
constexpr int key_ctrl = 341;

KeyEvent press(int key) { return {key, key + 1000, KeyAction::Press, 0}; }
KeyEvent release(int key) { return {key, key + 1000, KeyAction::Release, 0}; }
KeyEvent repeat(int key) { return {key, key + 1000, KeyAction::Repeat, 0}; }

struct LatchCase {
    std::string name;
    std::vector<std::vector<KeyEvent>> polls;     // taken in before frame 1, 2, ...
    std::vector<std::vector<KeyEvent>> handed;    // what the toolkit holds at frame 1, 2, ...
    std::vector<bool> follow;                     // next_frame() after frame 1, 2, ...
};

class KeyLatchTest : public ::testing::TestWithParam<LatchCase> {};

TEST_P(KeyLatchTest, EachKeyChangesAtMostOnceBetweenFramesInOrder) {
    const LatchCase& c = GetParam();
    std::vector<KeyEvent> forwarded;
    KeyLatch latch([&](const KeyEvent& event) { forwarded.push_back(event); });
    const std::size_t frames = c.handed.size();
    ASSERT_EQ(c.follow.size(), frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        if (frame < c.polls.size()) {
            for (const KeyEvent& event : c.polls[frame]) latch.take(event);
        }
        EXPECT_EQ(forwarded, c.handed[frame]) << "frame " << frame + 1;
        forwarded.clear();
        EXPECT_EQ(latch.next_frame(), c.follow[frame]) << "after frame " << frame + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Polls, KeyLatchTest,
    ::testing::Values(
        // A tap within one poll: held for one frame, released for the next.
        LatchCase{"tap_in_one_poll", {{press(key_a), release(key_a)}}, {{press(key_a)}, {release(key_a)}, {}},
                  {true, false, false}},
        // Press and release in polls of their own pass at once.
        LatchCase{"tap_over_two_polls", {{press(key_a)}, {release(key_a)}}, {{press(key_a)}, {release(key_a)}},
                  {false, false}},
        // Two taps of one key: each is seen.
        LatchCase{"double_tap",
                  {{press(key_a), release(key_a), press(key_a), release(key_a)}},
                  {{press(key_a)}, {release(key_a), }, {press(key_a)}, {release(key_a)}, {}},
                  {true, true, true, false, false}},
        // A chord: the modifier and the key are held together, then both let go.
        LatchCase{"chord",
                  {{press(key_ctrl), press(key_a), release(key_a), release(key_ctrl)}},
                  {{press(key_ctrl), press(key_a)}, {release(key_a), release(key_ctrl)}, {}},
                  {true, false, false}},
        // Two keys tapped one after the other keep their order: b waits behind a's release.
        LatchCase{"two_taps_in_order",
                  {{press(key_a), release(key_a), press(key_b), release(key_b)}},
                  {{press(key_a)}, {release(key_a), press(key_b)}, {release(key_b)}, {}},
                  {true, true, false, false}},
        // A repeat is no change: it passes with the press; after a waiting event it waits too.
        LatchCase{"repeats",
                  {{press(key_a), repeat(key_a), release(key_a), repeat(key_b)}},
                  {{press(key_a), repeat(key_a)}, {release(key_a), repeat(key_b)}, {}},
                  {true, false, false}},
        // A release for a key pressed before the last frame is not held back.
        LatchCase{"release_of_an_older_press",
                  {{press(key_a)}, {release(key_a), press(key_b), release(key_b)}},
                  {{press(key_a)}, {release(key_a), press(key_b)}, {release(key_b)}},
                  {false, true, false}}),
    [](const ::testing::TestParamInfo<LatchCase>& latch_info) { return latch_info.param.name; });

}  // namespace
}  // namespace shell
