// The chat column driven by key input in a toolkit context without a
// window: what the composer field sees of Enter, and what is sent.
#include "pages/assistant/chat_column.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "draw/hub_text.h"
#include "draw/tests/toolkit.h"

namespace assistant {
namespace {

// An index into the toolkit's KeysDown array. The constructor gives the keypad's Enter the next
// slot, 258, so the tests press the main key alone.
constexpr int kEnterIndex = 257;

struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool command = false;
};

// Runs the whole chat column frame by frame and records what it sends. The start callback stands
// in for a worker that never finishes: it notes the text and leaves the panel busy, so a second
// message cannot follow within one view.
class ComposerView {
public:
    // The field keeps its own copy of the text while it has the keyboard, so
    // the draft is there before it takes it.
    explicit ComposerView(std::string draft, bool busy = false) : toolkit_(1.0f) {
        panel.composer = std::move(draft);
        panel.busy = busy;
        ImGuiIO& io = ImGui::GetIO();
        io.KeyMap[ImGuiKey_Enter] = kEnterIndex;
        io.KeyMap[ImGuiKey_KeyPadEnter] = kEnterIndex + 1;
        // The composer takes the keyboard as it does after a starter's click.
        panel.focus_composer = true;
        // ImGui grants a requested keyboard focus on a later frame, so a few frames pass before
        // any key is pressed.
        frames(3);
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    void frame() {
        toolkit_.frame([&] {
            draw_chat_panel(toolkit_.text(), panel, [&](AssistantPanel& p, RequestKind kind) {
                // std::get throws if the column starts any other kind of request, so an unexpected
                // one fails the test instead of being recorded.
                sent.push_back(std::get<SendMessage>(kind).text);
                p.busy = true;
                return platform::Status<std::string>{};
            });
            // Read after the column is drawn but still inside the frame, so it tells where the
            // keyboard is once this frame's input has been handled. An active id of 0 means that
            // no item is active.
            composer_active = ImGui::GetActiveID() != 0 && ImGui::GetActiveID() == active_probe();
        });
    }
    // Enter held for `held` frames with the modifiers, then let go.
    void enter(Modifiers mods, int held = 1) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyShift = mods.shift;
        io.KeyCtrl = mods.ctrl;
        io.KeyAlt = mods.alt;
        io.KeySuper = mods.command;
        // The modifiers are already set when the key goes down, so the first frame that sees Enter
        // sees them too.
        io.KeysDown[kEnterIndex] = true;
        frames(held);
        io.KeysDown[kEnterIndex] = false;
        // Enter is released a frame before the modifiers. Otherwise a frame could see the key
        // still held without them, which would look like a plain Enter.
        frames(1);
        io.KeyShift = io.KeyCtrl = io.KeyAlt = io.KeySuper = false;
        frames(2);
    }

    AssistantPanel panel;
    std::vector<std::string> sent;
    bool composer_active = false;

private:
    // The id the composer field is active under: the field's child window.
    static ImGuiID active_probe() {
        ImGuiWindow* composer = ImGui::GetCurrentContext()->ActiveIdWindow;
        return composer != nullptr ? ImGui::GetActiveID() : 0;
    }
    // Built in the initialiser list because the constructor's body already needs the ImGui context
    // for GetIO.
    draw::Toolkit toolkit_;
};

TEST(ComposerField, PlainEnterSendsAndLeavesNoLineBreak) {
    ComposerView view("hello");
    view.enter({});
    ASSERT_EQ(view.sent, std::vector<std::string>{"hello"});
    // The active field edits a copy of its own, so an empty composer shows both that the sent text
    // was cleared and that Enter's line break did not come back from that copy.
    EXPECT_EQ(view.panel.composer, "");
    ASSERT_EQ(view.panel.transcript.size(), 1u);
    EXPECT_EQ(view.panel.transcript[0].text, "hello");
    EXPECT_TRUE(view.composer_active) << "the composer keeps the keyboard";
}

TEST(ComposerField, EnterWithAnyModifierBreaksTheLineAndSendsNothing) {
    struct Case {
        const char* name;
        Modifiers mods;
    };
    const Case cases[] = {
        {"shift", {.shift = true}},
        {"alt", {.alt = true}},
        {"ctrl", {.ctrl = true}},
        {"command", {.command = true}},
        {"ctrl+shift", {.shift = true, .ctrl = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new view for each case, so that no text, focus or held key carries over from the one
        // before.
        ComposerView view("hello");
        view.enter(c.mods);
        EXPECT_TRUE(view.sent.empty());
        EXPECT_TRUE(view.panel.transcript.empty());
        // The caret is at the start of the draft when the field takes the keyboard, so the break
        // lands before the text.
        EXPECT_EQ(view.panel.composer, "\nhello");
        EXPECT_TRUE(view.composer_active) << "the editing goes on";
    }
}

TEST(ComposerField, EnterOnABlankComposerOrWhileBusyIsSwallowed) {
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(testing::Message() << "busy: " << busy);
        // Each case leaves one reason not to send: three spaces while idle test the blank check,
        // and a real question while busy tests the busy check.
        ComposerView view(busy ? "next question" : "   ", busy);
        view.enter({});
        EXPECT_TRUE(view.sent.empty()) << busy;
        // The unchanged draft shows that Enter added no line break either.
        EXPECT_EQ(view.panel.composer, busy ? "next question" : "   ");
    }
}

TEST(ComposerField, HoldingEnterSendsOnce) {
    ComposerView view("once");
    // Enter stays down for 40 frames. The first one sends and sets busy, so any repeat the toolkit
    // reports later meets a busy panel with an emptied composer.
    view.enter({}, 40);
    EXPECT_EQ(view.sent, std::vector<std::string>{"once"});
}

// The bubbles' and the composer card's outlines are one pixel wide at every
// content scale, whatever their colour.
TEST(ChatColumnStrokes, BubblesAndTheComposerCardAreOutlinedOnePixelWide) {
    struct Case {
        const char* name;
        bool user;
        bool interrupted;
        draw::Color stroke;
    };
    const Case bubbles[] = {{"user bubble", true, false, draw::colors::outline},
                            {"assistant bubble", false, false, draw::colors::outline},
                            {"interrupted bubble", false, true, draw::Color{85, 66, 44}}};
    const ImVec2 origin(40, 60);
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        for (const Case& c : bubbles) {
            SCOPED_TRACE(testing::Message() << c.name << " at scale " << scale);
            draw::Toolkit toolkit(scale);
            // Anti-aliased lines get extra fringe vertices, which would blur the width measured
            // from the draw list.
            ImGui::GetStyle().AntiAliasedLines = false;
            AssistantPanel panel;
            ChatItem item;
            item.text = "สร้าง Bin แล้ว";
            item.is_user = c.user;
            item.is_error = c.interrupted;
            panel.transcript.push_back(item);
            ImVec2 min, max;
            toolkit.frames([&] {
                ImGui::SetCursorScreenPos(origin);
                ChatRequests requests;
                draw_chat_message(toolkit.text(), panel, 0, transcript_marks(panel), requests);
                // These calls give the rectangle of the last item, so they must directly follow
                // the drawing. Every frame overwrites the values and the last one counts.
                min = ImGui::GetItemRectMin();
                max = ImGui::GetItemRectMax();
            });
            const ImDrawList& list = *ImGui::FindWindowByName("test")->DrawList;
            // The expected width is in pixels and not in points: a stroke that grew with the scale
            // would measure 1.5 or 2 and miss the tolerance of 0.01.
            EXPECT_NEAR(draw::left_stroke_width(list, draw::to_u32(c.stroke), ImRect(min, max), toolkit.text().pt(12)),
                            1.0f, 0.01f);
        }
        SCOPED_TRACE(testing::Message() << "composer card at scale " << scale);
        draw::Toolkit toolkit(scale);
        ImGui::GetStyle().AntiAliasedLines = false;
        AssistantPanel panel;
        // Parks the pointer far from the card, so that no hover state plays into the measured
        // outline.
        ImGui::GetIO().MousePos = ImVec2(1900, 1300);
        ImVec2 min, max;
        toolkit.frames([&] {
            draw_chat_panel(toolkit.text(), panel, [](AssistantPanel&, RequestKind) { return platform::Status<std::string>{}; });
            // With no status line the card is the column's last item.
            min = ImGui::GetItemRectMin();
            max = ImGui::GetItemRectMax();
        });
        EXPECT_NEAR(draw::left_stroke_width(*ImGui::FindWindowByName("test")->DrawList,
                                                draw::to_u32(draw::colors::outline), ImRect(min, max),
                                                toolkit.text().pt(12)),
                        1.0f, 0.01f);
    }
}

// A vertex of a glyph quad, as compared between two draw lists.
using GlyphCorner = std::tuple<float, float, float, float>;

// Picks vertices by their exact packed colour, which leaves out backgrounds and outlines of other
// colours. Anything else drawn in that same colour would be counted as well.
std::vector<GlyphCorner> glyph_corners(const ImDrawList& list, ImU32 colour) {
    std::vector<GlyphCorner> corners;
    for (const ImDrawVert& v : list.VtxBuffer) {
        if (v.col == colour) corners.emplace_back(v.pos.x, v.pos.y, v.uv.x, v.uv.y);
    }
    // Sorted so that two lists compare equal whatever order their glyphs were drawn in.
    std::sort(corners.begin(), corners.end());
    return corners;
}

TEST(ComposerField, ThaiTextIsDrawnWithTheShapedLayersGlyphs) {
    // Marks that the toolkit's unshaped drawing loses or misplaces, on two lines.
    const std::string draft = "ที่นี่ชื่อ\nป่ใฝ้ น้ำ";
    draw::Toolkit toolkit(1.5f);
    AssistantPanel panel;
    panel.composer = draft;
    const ImU32 colour = draw::to_u32(draw::colors::primary_text);
    std::vector<GlyphCorner> drawn;
    std::vector<GlyphCorner> shaped;
    toolkit.frames([&] {
        draw_chat_panel(toolkit.text(), panel, [](AssistantPanel&, RequestKind) { return platform::Status<std::string>{}; });
        ImGuiWindow* field = nullptr;
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
            // ImGui names a child window after its parent, its own name and an id, so the field is
            // found by the middle part.
            if (std::string_view(window->Name).find("##savoli-chat-composer_") != std::string_view::npos) field = window;
        }
        // A failed assertion leaves only this lambda, not the test. `shaped` then stays empty
        // unless another frame succeeds, and the check after the frames stops the test.
        ASSERT_NE(field, nullptr);
        drawn = glyph_corners(*field->DrawList, colour);
        // The same text drawn by the text layer where the field puts its first line.
        ImDrawList reference(ImGui::GetDrawListSharedData());
        // A draw list made by hand has no command to draw into until it is reset, and it needs a
        // clip rectangle and the font texture before text is added. The clip is large, so that it
        // cuts nothing off.
        reference._ResetForNewFrame();
        reference.PushClipRect(ImVec2(0, 0), ImVec2(4096, 4096));
        reference.PushTextureID(ImGui::GetIO().Fonts->TexID);
        const ImVec2 padding = ImGui::GetStyle().FramePadding;
        toolkit.text().draw(reference, ImVec2(field->Pos.x + padding.x, field->Pos.y + padding.y), draft,
                            draw::fonts::body, draw::colors::primary_text);
        shaped = glyph_corners(reference, colour);
    });
    // Two empty lists would compare equal, so this makes sure that there are glyphs to compare.
    ASSERT_FALSE(shaped.empty());
    // Positions and texture coordinates must match exactly: a mark that is shifted, missing or
    // taken from another glyph makes the lists differ.
    EXPECT_EQ(drawn, shaped) << "the composer's glyphs are not the shaped layer's";
}

}  // namespace
}  // namespace assistant
