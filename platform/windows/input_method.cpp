// The input method's messages of a window, seen by a window procedure put in
// front of the one the window library set (a subclass); the watch's state is
// a property of the window, so the procedure finds it from the window alone.
#include "platform/input_method.h"

#include <windows.h>

#include <utility>

#include "windows_error.h"

namespace platform {

struct InputMethodWatch::State {
    HWND window = nullptr;
    WNDPROC library = nullptr;
    std::vector<InputMethodNotice> notices;
};

namespace {

constexpr const wchar_t* state_property = L"savoli-input-method-watch";
// Enter's scan code, the main key and the keypad's (which adds the extended bit).
constexpr UINT enter_scan_code = 0x1C;

LRESULT CALLBACK watching_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* state = static_cast<InputMethodWatch::State*>(GetPropW(window, state_property));
    switch (message) {
        case WM_IME_STARTCOMPOSITION: state->notices.push_back(InputMethodNotice::CompositionStarted); break;
        case WM_IME_ENDCOMPOSITION: state->notices.push_back(InputMethodNotice::CompositionEnded); break;
        case WM_KEYDOWN:
            if (w == VK_PROCESSKEY && ((static_cast<UINT>(l) >> 16) & 0xFF) == enter_scan_code) {
                state->notices.push_back(InputMethodNotice::CompositionEnter);
                return 0;
            }
            break;
        default: break;
    }
    return CallWindowProcW(state->library, window, message, w, l);
}

}  // namespace

Result<InputMethodWatch> InputMethodWatch::watch(void* native_window) {
    auto state = std::make_unique<State>();
    state->window = static_cast<HWND>(native_window);
    if (!SetPropW(state->window, state_property, state.get())) return fail(last_windows_error("SetPropW"));
    SetLastError(ERROR_SUCCESS);
    const LONG_PTR library = SetWindowLongPtrW(state->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(watching_procedure));
    if (library == 0 && GetLastError() != ERROR_SUCCESS) {
        auto failure = last_windows_error("SetWindowLongPtrW");
        RemovePropW(state->window, state_property);
        return fail(std::move(failure));
    }
    state->library = reinterpret_cast<WNDPROC>(library);
    return InputMethodWatch(std::move(state));
}

InputMethodWatch::InputMethodWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}

InputMethodWatch::InputMethodWatch(InputMethodWatch&&) noexcept = default;

InputMethodWatch& InputMethodWatch::operator=(InputMethodWatch&& other) noexcept {
    if (this != &other) {
        InputMethodWatch dropped(std::move(*this));
        state_ = std::move(other.state_);
    }
    return *this;
}

InputMethodWatch::~InputMethodWatch() {
    if (!state_) return;
    SetWindowLongPtrW(state_->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(state_->library));
    RemovePropW(state_->window, state_property);
}

std::vector<InputMethodNotice> InputMethodWatch::take() {
    return state_ ? std::exchange(state_->notices, {}) : std::vector<InputMethodNotice>{};
}

}  // namespace platform
