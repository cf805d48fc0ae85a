// The chat column driven by key input in a toolkit context without a
// window: what the composer field sees of Enter, and what is sent.
#include "assistant/chat_column.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <vector>

#include "main/hub_text.h"
#include "main/tests/toolkit.h"

namespace assistant {
namespace {

constexpr int kEnterIndex = 257;

struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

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
        frames(3);
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    void frame() {
        toolkit_.frame([&] {
            draw_chat_panel(toolkit_.text(), panel, [&](AssistantPanel& p, RequestKind kind) {
                sent.push_back(std::get<SendMessage>(kind).text);
                p.busy = true;
                return platform::Status<std::string>{};
            });
            composer_active = ImGui::GetActiveID() != 0 && ImGui::GetActiveID() == active_probe();
        });
    }
    // Enter held for `held` frames with the modifiers, then let go.
    void enter(Modifiers mods, int held = 1) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyShift = mods.shift;
        io.KeyCtrl = mods.ctrl;
        io.KeyAlt = mods.alt;
        io.KeysDown[kEnterIndex] = true;
        frames(held);
        io.KeysDown[kEnterIndex] = false;
        frames(1);
        io.KeyShift = io.KeyCtrl = io.KeyAlt = false;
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
    shell::Toolkit toolkit_;
};

TEST(ComposerField, PlainEnterSendsAndLeavesNoLineBreak) {
    ComposerView view("hello");
    view.enter({});
    ASSERT_EQ(view.sent, std::vector<std::string>{"hello"});
    EXPECT_EQ(view.panel.composer, "");
    ASSERT_EQ(view.panel.transcript.size(), 1u);
    EXPECT_EQ(view.panel.transcript[0].text, "hello");
    EXPECT_TRUE(view.composer_active) << "the composer keeps the keyboard";
}

TEST(ComposerField, ShiftEnterBreaksTheLineAndOtherModifiersSendNothing) {
    struct Case {
        const char* name;
        Modifiers mods;
        std::optional<bool> line_break;  // none: the toolkit's own Ctrl+Enter ends the editing instead
    };
    const Case cases[] = {
        {"shift", {true, false, false}, true},
        {"alt", {false, false, true}, true},
        {"ctrl", {false, true, false}, std::nullopt},
    };
    for (const Case& c : cases) {
        ComposerView view("hello");
        view.enter(c.mods);
        EXPECT_TRUE(view.sent.empty()) << c.name;
        EXPECT_TRUE(view.panel.transcript.empty()) << c.name;
        if (c.line_break) {
            EXPECT_EQ(view.panel.composer, *c.line_break ? "\nhello" : "hello") << c.name;
        }
    }
}

TEST(ComposerField, EnterOnABlankComposerOrWhileBusyIsSwallowed) {
    for (const bool busy : {false, true}) {
        ComposerView view(busy ? "next question" : "   ", busy);
        view.enter({});
        EXPECT_TRUE(view.sent.empty()) << busy;
        EXPECT_EQ(view.panel.composer, busy ? "next question" : "   ");
    }
}

TEST(ComposerField, HoldingEnterSendsOnce) {
    ComposerView view("once");
    view.enter({}, 40);
    EXPECT_EQ(view.sent, std::vector<std::string>{"once"});
}

}  // namespace
}  // namespace assistant
