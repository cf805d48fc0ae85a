// What the window asks of the application object on each repaint, and what
// one repaint may ask of the window. The window runner calls it; the
// application object and the start-up failure window answer it.
#pragma once

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/repaint_signal.h"
#include "platform/input_method.h"

namespace app {

// Commands to the window that the runner carries out after the repaint, in order.
enum class ViewportCommand : std::uint8_t {
    Show,   // visible and, when minimised, restored
    Focus,  // raised and given the input focus
};

// What one repaint may ask of the window.
class Frame {
public:
    Frame(bool close_requested, const RepaintSignal& repaint) : close_requested_(close_requested), repaint_(repaint) {}

    // The next repaint comes at the latest after this long.
    void repaint_after(std::chrono::milliseconds delay) { repaint_after_ = delay; }
    std::chrono::milliseconds repaint_delay() const { return repaint_after_; }

    // The user asked to close the window; it closes after this repaint unless cancelled.
    bool close_requested() const { return close_requested_; }
    void cancel_close() { close_cancelled_ = true; }
    bool closes() const { return close_requested_ && !close_cancelled_; }

    const RepaintSignal& repaint_signal() const { return repaint_; }

    void send_viewport_command(ViewportCommand command) { viewport_commands_.push_back(command); }
    const std::vector<ViewportCommand>& viewport_commands() const { return viewport_commands_; }

    // What the window's input method did since the last repaint, which the
    // window library does not report (Windows; none elsewhere).
    void set_input_method(std::vector<platform::InputMethodNotice> notices) { input_method_ = std::move(notices); }
    const std::vector<platform::InputMethodNotice>& input_method() const { return input_method_; }

private:
    bool close_requested_ = false;
    bool close_cancelled_ = false;
    std::vector<ViewportCommand> viewport_commands_;
    std::vector<platform::InputMethodNotice> input_method_;
    std::chrono::milliseconds repaint_after_{1000};
    const RepaintSignal& repaint_;
};

// The object the runner calls on every repaint: first the logic, then the drawing.
class WindowApp {
public:
    virtual ~WindowApp() = default;
    virtual void logic(Frame& frame) = 0;
    virtual void ui(Frame& frame) = 0;

    // Before the toolkit's frame begins: true when the font atlas changed and
    // its texture must be uploaded again.
    virtual bool prepare_fonts() { return false; }
    // After a frame: true when the next one should follow at once (text met
    // glyphs that the atlas gets before that frame).
    virtual bool wants_follow_up() const { return false; }

    // Between frames, when the window's content scale (pixels per logical
    // point) changed, for example after a move to another monitor.
    virtual void set_content_scale(float scale) { (void)scale; }
};

// Handed to the app creator once the window and its toolkit context exist.
struct CreationContext {
    RepaintSignal repaint;
    float content_scale = 1.0f;  // pixels per logical point when the window opened
};

}  // namespace app
