#include "main/repaint_signal.h"

#include <GLFW/glfw3.h>

namespace shell {

RepaintSignal::RepaintSignal() : state_(std::make_shared<State>()) {}

void RepaintSignal::request() const {
    // Held across the post so that the runner cannot end GLFW in between.
    std::lock_guard lock(state_->mutex);
    if (state_->connected) glfwPostEmptyEvent();
}

void RepaintSignal::disconnect() const {
    std::lock_guard lock(state_->mutex);
    state_->connected = false;
}

}  // namespace shell
