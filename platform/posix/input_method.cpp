// X11 input methods reach the window library, which reports none of their
// composition: nothing to follow here.
#include "platform/input_method.h"

namespace platform {

struct InputMethodWatch::State {};

Result<InputMethodWatch> InputMethodWatch::watch(void*) { return InputMethodWatch(nullptr); }

InputMethodWatch::InputMethodWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}

InputMethodWatch::InputMethodWatch(InputMethodWatch&&) noexcept = default;

InputMethodWatch& InputMethodWatch::operator=(InputMethodWatch&&) noexcept = default;

InputMethodWatch::~InputMethodWatch() = default;

std::vector<InputMethodNotice> InputMethodWatch::take() { return {}; }

}  // namespace platform
