// The toolkit reads each key once a frame, as held or not, so a press and
// its release taken in by one poll would never be seen. The latch passes key
// events on as they come, except that a key changes at most once between two
// frames: a later change, and every event after it, waits for the next frame.
#pragma once

#include <deque>
#include <functional>
#include <set>

namespace shell {

enum class KeyAction { Press, Release, Repeat };

struct KeyEvent {
    int key = 0;
    int scancode = 0;
    KeyAction action = KeyAction::Press;
    int mods = 0;

    bool operator==(const KeyEvent&) const = default;
};

class KeyLatch {
public:
    using Forward = std::function<void(const KeyEvent&)>;
    explicit KeyLatch(Forward forward) : forward_(std::move(forward)) {}

    // An event from the window system.
    void take(const KeyEvent& event);

    // After a frame: passes on what waited, again at most one change per
    // key. True when the next frame should follow at once, because keys
    // changed for it or changes still wait.
    bool next_frame();

private:
    bool may_pass(const KeyEvent& event) const;
    void pass(const KeyEvent& event);

    Forward forward_;
    std::set<int> changed_;  // keys pressed or released since the last frame
    std::deque<KeyEvent> waiting_;
};

}  // namespace shell
