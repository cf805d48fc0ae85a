// The one application object of the hub window. The UI thread owns it and
// every repaint reads and changes it; workers get copies, a sender and flags.
// The pages get its view: the state, the text layer, the images and the
// repaint request.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "app/desktop_state.h"
#include "app/page_view.h"
#include "app/window_app.h"
#include "auth/auth_worker.h"
#include "draw/hub_text.h"
#include "draw/images.h"

namespace app {

// Starts the sign-in worker; the error is the system's text for a thread
// that could not start. Tests give their own.
using AuthWorkerStarter = std::function<platform::Result<auth::AuthWorkerHandle>()>;

// The real worker with a new client of the auth service.
platform::Result<auth::AuthWorkerHandle> start_signin_worker();

class DesktopApp final : public WindowApp {
public:
    // Cannot fail: a failing step leaves its recorded default (an image left
    // out, or the error state in `access`).
    explicit DesktopApp(CreationContext& context, const AuthWorkerStarter& start_worker = start_signin_worker);
    // With the hub's images already begun (before the window opened): the
    // first page's are uploaded here, the rest later.
    DesktopApp(CreationContext& context, draw::HubImages images,
               const AuthWorkerStarter& start_worker = start_signin_worker);
    DesktopApp(const DesktopApp&) = delete;
    DesktopApp& operator=(const DesktopApp&) = delete;
    // Empties the state's owning fields by hand, in the order the state
    // declares them, with the images after `apps`: the sign-in worker hears
    // Quit before the inbox is let go. The members, emptied, go after.
    ~DesktopApp() override;

    void logic(Frame& frame) override;
    void ui(Frame& frame) override;
    bool prepare_fonts() override { return hub_text.update_atlas(); }
    bool wants_follow_up() const override { return hub_text.has_pending_glyphs(); }
    void set_content_scale(float scale) override;

    // What the pages and the panels that place them draw from.
    PageView view() { return {state, hub_text, images, repaint}; }

    // The app list, the event channel and every value the logic and the
    // pages read; made first, so its channel exists before the worker starts.
    DesktopState state;

    // The font families and shaped text.
    draw::HubText hub_text;

    // Uploaded images by name; emptied after the state's `apps`, before its event channel.
    std::map<std::string, draw::GpuImage> images;
    // The images the first page does not show: begun once a whole frame is
    // on screen, uploaded once prepared or before a signed-in page is drawn.
    draw::DeferredImages later_images;

    // The window's repaint request, for the workers this object starts.
    RepaintSignal repaint;

private:
    void load_later_images(bool needed_now);

    bool whole_frame_drawn_ = false;  // a frame left nothing out for glyphs still to come
    bool trim_due_ = false;           // the later images are up; free pages go back once no glyph waits
};

}  // namespace app
