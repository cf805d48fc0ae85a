// The texts the assistant's pages set at half points, the home page's
// invitation to the assistant among them, drawn at those sizes.
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>

#include "draw/hub_text.h"
#include "draw/tests/toolkit.h"
#include "pages/assistant/chat_column.h"
#include "pages/assistant/starters_view.h"
#include "pages/catalog/gallery.h"

namespace assistant {
namespace {

// Draws each text in its place and once more by itself with the expected font key, then compares
// the two. A place that used another size would give a different extent.
TEST(HalfPointTexts, AreDrawnAtTheSizesTheirPlacesName) {
    const Starter& starter = conversation_starters(ChatTarget::Hub, true)[1];
    // The cases' draw functions hold this panel and the starter by reference, so both are declared
    // before the cases and outlive them.
    AssistantPanel panel;
    panel.transcript.push_back({"Open Savoli Ravik for me, then list what is installed.", {}, true, false, false});
    struct Case {
        const char* place;
        std::string text;
        text::FontKey key;
        draw::Color colour;
        std::function<void(const draw::HubText&)> draw;
    };
    const std::vector<Case> cases{
        {"the assistant's invitation", "คุยกับ DeepSeek และทำงานต่อใน Kelto, Ravik และ Linto",
         {text::Family::Proportional, 12.5f}, draw::colors::secondary_text,
         [](const draw::HubText& text) { catalog::draw_assistant_promo_header(text); }},
        {"a message", panel.transcript[0].text, {text::Family::Proportional, 14.5f}, draw::colors::primary_text,
         [&](const draw::HubText& text) {
             // Made anew for each draw, so whatever the message requests is dropped.
             ChatRequests requests;
             draw_chat_message(text, panel, 0, TranscriptMarks{}, requests);
         }},
        {"a starter's subtitle", std::string(starter.subtitle), {text::Family::Proportional, 11.5f},
         draw::colors::secondary_text,
         [&](const draw::HubText& text) {
             draw_starter_card(text, starter_grid(600, 8, 4), starter, kStarterMinContentHeight);
         }},
    };
    // At 1.5 a size of 12.5 points comes to 18.75 pixels, so a size rounded to whole points or
    // pixels would show in the extents.
    for (const float scale : {1.0f, 1.5f}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.place) + " at " + std::to_string(scale));
            draw::Toolkit toolkit(scale);
            draw::DrawnExtent alone;
            toolkit.frames([&] {
                c.draw(toolkit.text());
                alone = toolkit.drawn_alone(c.text, c.key, c.colour, ImVec2(10, 10));
            });
            // The text is found by its colour alone, so anything else the place drew in that
            // colour would count as well and fail the comparison.
            const draw::DrawnExtent drawn = draw::Toolkit::drawn(draw::to_u32(c.colour));
            // Without this, two empty extents would match and the case would pass with nothing
            // drawn.
            ASSERT_GT(alone.count, 0);
            EXPECT_EQ(drawn.count, alone.count);
            // Only sizes are compared, since the two copies stand at different positions.
            EXPECT_EQ(drawn.size().x, alone.size().x);
            EXPECT_EQ(drawn.size().y, alone.size().y);
        }
    }
}

}  // namespace
}  // namespace assistant
