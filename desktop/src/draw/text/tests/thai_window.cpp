// Draws the hard Thai strings with the hub's text widgets (label, button,
// heading) and, for comparison, with the toolkit's own unshaped label at the
// body and heading sizes, then
// writes the screenshot and where each sample was drawn:
//   thai_window <folder>  ->  <folder>/screenshot.png, <folder>/samples.tsv
// Each line of samples.tsv: string index, widget, font size, family
// (0 proportional, 1 display), and the text's box: left, top, right, bottom.
#include <imgui.h>
#include <stb_image_write.h>

#include <cstdio>
#include <string>
#include <vector>

#include "draw/text/shaped_widgets.h"
#include "draw/text/testing/gui_harness.h"
#include "hard_thai.h"

namespace {

struct Sample {
    std::size_t string;
    const char* widget;
    text::FontKey font;
    ImVec2 min;
    ImVec2 max;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: thai_window <folder>\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    auto opened = text_testing::GuiHarness::open(1100, 760);
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().message.c_str());
        return 1;
    }
    text_testing::GuiHarness& harness = **opened;
    text::TextLayer& layer = harness.layer();
    const auto& strings = text_test::hard_thai();

    std::vector<Sample> samples;
    const auto page = [&] {
        samples.clear();
        const ImGuiStyle& style = ImGui::GetStyle();
        for (std::size_t i = 0; i < strings.size(); ++i) {
            const std::string& s = strings[i].text;
            text::label(layer, s);
            samples.push_back({i, "label", text::style_font(text::TextStyle::Body), ImGui::GetItemRectMin(),
                               ImGui::GetItemRectMax()});
            text::button(layer, s);
            // The label fills the button's padded inside exactly.
            const ImVec2 min = ImGui::GetItemRectMin();
            const ImVec2 max = ImGui::GetItemRectMax();
            const ImVec2 pad = style.FramePadding;
            samples.push_back({i, "button", text::style_font(text::TextStyle::Button),
                               ImVec2(min.x + pad.x, min.y + pad.y), ImVec2(max.x - pad.x, max.y - pad.y)});
            text::heading(layer, s);
            samples.push_back({i, "heading", text::style_font(text::TextStyle::Heading), ImGui::GetItemRectMin(),
                               ImGui::GetItemRectMax()});
            ImGui::TextUnformatted(s.data(), s.data() + s.size());
            samples.push_back({i, "unshaped", text::style_font(text::TextStyle::Body), ImGui::GetItemRectMin(),
                               ImGui::GetItemRectMax()});
            ImGui::PushFont(layer.font(text::TextStyle::Heading));
            ImGui::TextUnformatted(s.data(), s.data() + s.size());
            ImGui::PopFont();
            samples.push_back({i, "unshaped-heading", text::style_font(text::TextStyle::Heading),
                               ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
        }
    };
    // The first frame meets the glyphs, the second draws them.
    for (int frame = 0; frame < 3; ++frame) harness.frame(page);
    harness.frame(page, true);
    if (layer.has_pending_glyphs()) {
        std::fputs("glyphs still missing from the atlas\n", stderr);
        return 1;
    }

    const text_testing::Frame shot = harness.read_back();
    const std::string png = folder + "/screenshot.png";
    if (!stbi_write_png(png.c_str(), shot.width, shot.height, 4, shot.rgba.data(), shot.width * 4)) {
        std::fprintf(stderr, "cannot write %s\n", png.c_str());
        return 1;
    }
    const std::string tsv = folder + "/samples.tsv";
    FILE* out = std::fopen(tsv.c_str(), "w");
    if (!out) return 1;
    for (const Sample& s : samples) {
        std::fprintf(out, "%zu\t%s\t%g\t%d\t%.0f\t%.0f\t%.0f\t%.0f\n", s.string, s.widget, static_cast<double>(s.font.size),
                     static_cast<int>(s.font.family), s.min.x, s.min.y, s.max.x, s.max.y);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
