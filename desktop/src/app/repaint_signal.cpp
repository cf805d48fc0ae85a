#include "app/repaint_signal.h"

#include <GLFW/glfw3.h>

#include <utility>

namespace app {

RepaintSignal::RepaintSignal() : RepaintSignal(glfwPostEmptyEvent) {}

RepaintSignal::RepaintSignal(Post post) : state_(std::make_shared<State>()) { state_->post = std::move(post); }

void RepaintSignal::request() const {
    // Held across the post so that the runner cannot end GLFW in between.
    std::lock_guard lock(state_->mutex);
    if (state_->connected) state_->post();
}

void RepaintSignal::connect() const {
    std::lock_guard lock(state_->mutex);
    state_->connected = true;
}

void RepaintSignal::disconnect() const {
    std::lock_guard lock(state_->mutex);
    state_->connected = false;
}

}  // namespace app
