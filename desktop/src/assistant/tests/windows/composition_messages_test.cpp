// The composer's Enter rule driven by the input method's own messages, posted
// to a window as the system sends them to the hub's: the watch sees them in
// front of the window library's procedure, which this test plays (it counts
// the Enter presses it would report), and the rule gets both.
#include <windows.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "assistant/chat_rules.h"
#include "platform/input_method.h"
#include "result_checks.h"

namespace {

using assistant::ComposerInput;
using assistant::KeyEvent;

// The Enter presses the library reports: its key down, by its scan code,
// whatever the virtual key (an input method's own is VK_PROCESSKEY).
int library_enter_presses = 0;

LRESULT CALLBACK library_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_KEYDOWN && ((static_cast<UINT>(l) >> 16) & 0xFF) == 0x1C) ++library_enter_presses;
    return DefWindowProcW(window, message, w, l);
}

// Enter's key down: its scan code in bits 16 to 23, a repeat count of one.
constexpr LPARAM enter_key = (LPARAM{0x1C} << 16) | 1;

class CompositionMessages : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW kind{};
        kind.lpfnWndProc = library_procedure;
        kind.hInstance = GetModuleHandleW(nullptr);
        kind.lpszClassName = L"savoli-composition-test";
        RegisterClassW(&kind);
        // A window of messages only needs no display.
        window_ = CreateWindowExW(0, kind.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, kind.hInstance,
                                  nullptr);
        ASSERT_NE(window_, nullptr);
        library_enter_presses = 0;
    }
    void TearDown() override {
        if (window_ != nullptr) DestroyWindow(window_);
    }

    // Posts the messages, lets the window have them, and hands the repaint's
    // input to the rule: true when it sends.
    bool repaint(platform::InputMethodWatch* watch, const std::vector<std::pair<UINT, WPARAM>>& messages) {
        library_enter_presses = 0;
        for (const auto& [message, key] : messages) PostMessageW(window_, message, key, enter_key);
        MSG msg;
        while (PeekMessageW(&msg, window_, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        const auto notices = watch != nullptr ? watch->take() : std::vector<platform::InputMethodNotice>{};
        ComposerInput input{assistant::ime_events_of(notices), {}};
        for (int i = 0; i < library_enter_presses; ++i) input.keys.push_back(KeyEvent{true, true, false, false, false, false, false});
        return assistant::take_send_keys(input, true, composing_);
    }

    HWND window_ = nullptr;
    bool composing_ = false;
};

TEST_F(CompositionMessages, TheEnterThatEndsACompositionNeverSends) {
    auto watch = platform::InputMethodWatch::watch(window_);
    ASSERT_TRUE(succeeded(watch));
    EXPECT_FALSE(repaint(&*watch, {{WM_IME_STARTCOMPOSITION, 0}}));
    EXPECT_TRUE(composing_);
    // Enter while composing: the library would report it, the rule holds it.
    EXPECT_FALSE(repaint(&*watch, {{WM_KEYDOWN, VK_RETURN}}));
    EXPECT_EQ(library_enter_presses, 1);
    // The input method's Enter ends the composition: kept from the library.
    EXPECT_FALSE(repaint(&*watch, {{WM_KEYDOWN, VK_PROCESSKEY}, {WM_IME_ENDCOMPOSITION, 0}}));
    EXPECT_EQ(library_enter_presses, 0);
    EXPECT_FALSE(composing_);
    EXPECT_TRUE(repaint(&*watch, {{WM_KEYDOWN, VK_RETURN}}));

    // Dropped, the watch gives the window back to the library's procedure.
    { const platform::InputMethodWatch dropped = std::move(*watch); }
    EXPECT_TRUE(repaint(nullptr, {{WM_KEYDOWN, VK_PROCESSKEY}}));
    EXPECT_EQ(library_enter_presses, 1);
}

}  // namespace
