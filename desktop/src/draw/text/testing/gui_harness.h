// A bare window with the toolkit and the text layer, for the screenshot test
// and the frame-time benchmark: it runs frames in the order the layer needs
// and reads back what was drawn.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "draw/text/text_layer.h"
#include "platform/result.h"

namespace text_testing {

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;  // top row first
};

class GuiHarness {
public:
    [[nodiscard]] static platform::Result<std::unique_ptr<GuiHarness>> open(int width, int height);
    ~GuiHarness();
    GuiHarness(const GuiHarness&) = delete;
    GuiHarness& operator=(const GuiHarness&) = delete;

    text::TextLayer& layer() { return *layer_; }

    // One frame: grow the atlas (uploading it again when rebuilt), draw
    // `page` inside one full-window panel, render. The buffers are swapped
    // unless `keep` is set, so that read_back() sees this frame.
    void frame(const std::function<void()>& page, bool keep = false);
    Frame read_back() const;

private:
    GuiHarness() = default;
    struct Window;
    std::unique_ptr<Window> window_;
    std::unique_ptr<text::TextLayer> layer_;
};

}  // namespace text_testing
