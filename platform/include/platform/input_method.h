// What the system's input method does in a window, where the window library
// reports none of it (GLFW 3.3). On Windows the window's own messages tell
// it: a watch puts a window procedure of its own in front of the library's.
// Elsewhere a watch follows nothing.
#pragma once

#include <memory>
#include <vector>

#include "platform/result.h"

namespace platform {

enum class InputMethodNotice {
    CompositionStarted,  // WM_IME_STARTCOMPOSITION
    CompositionEnded,    // WM_IME_ENDCOMPOSITION
    // An Enter the input method took (WM_KEYDOWN of VK_PROCESSKEY with
    // Enter's scan code), as the one that ends a composition. It is kept
    // from the library, which would report it as Enter.
    CompositionEnter,
};

// Follows one window on the thread that runs it, until dropped, which puts
// the library's window procedure back.
class InputMethodWatch {
public:
    // `native_window` is the window's HWND on Windows; ignored elsewhere.
    [[nodiscard]] static Result<InputMethodWatch> watch(void* native_window);

    InputMethodWatch(InputMethodWatch&&) noexcept;
    InputMethodWatch& operator=(InputMethodWatch&&) noexcept;
    ~InputMethodWatch();

    // What happened since the last call, in order.
    std::vector<InputMethodNotice> take();

    struct State;

private:
    explicit InputMethodWatch(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
};

}  // namespace platform
