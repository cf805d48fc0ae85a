// What the pages and the panels that place them draw from: the state they
// read and change, the text layer, the uploaded images and the window's
// repaint request. The application object hands it out; the pages see
// nothing else of it.
#pragma once

#include <map>
#include <string>

#include "app/desktop_state.h"
#include "app/repaint_signal.h"

namespace draw {
class HubText;
class GpuImage;
}  // namespace draw

namespace app {

struct PageView {
    DesktopState& state;
    draw::HubText& hub_text;
    const std::map<std::string, draw::GpuImage>& images;
    const RepaintSignal& repaint;
};

}  // namespace app
