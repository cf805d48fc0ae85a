/*
 * Holds back a key's second change until the next frame: changed_ records the keys already
 * changed, and waiting_ keeps delayed events in order.
 */
#include "hub/key_latch.h"

namespace shell {

bool KeyLatch::may_pass(const KeyEvent& event) const {
    return event.action == KeyAction::Repeat || !changed_.contains(event.key);
}

void KeyLatch::pass(const KeyEvent& event) {
    if (event.action != KeyAction::Repeat) changed_.insert(event.key);
    forward_(event);
}

void KeyLatch::take(const KeyEvent& event) {
    // Order is kept: nothing overtakes an event that waits.
    if (waiting_.empty() && may_pass(event)) {
        pass(event);
    } else {
        waiting_.push_back(event);
    }
}

bool KeyLatch::next_frame() {
    // Cleared before the loop: with a release and a press of one key waiting, the release passes
    // and the press stays.
    changed_.clear();
    bool passed = false;
    while (!waiting_.empty() && may_pass(waiting_.front())) {
        pass(waiting_.front());
        waiting_.pop_front();
        passed = true;
    }
    return passed || !waiting_.empty();
}

}  // namespace shell
