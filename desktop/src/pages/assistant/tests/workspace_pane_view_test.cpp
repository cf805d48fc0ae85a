// The workspace pane's task shortcuts driven by pointer input in a toolkit
// context without a window.
#include "pages/assistant/workspace_pane.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>

#include "draw/tests/toolkit.h"

namespace assistant {
namespace {

// The pane's content column, 210 pixels wide from this corner.
const ImVec2 kPaneOrigin{40, 60};

TEST(WorkspaceTaskShortcuts, FillTheContentWidthAndReactOnlyWhileEnabled) {
    for (const float scale : {1.0f, 1.5f}) {
        draw::Toolkit toolkit(scale);
        const Starter& starter = conversation_starters(ChatTarget::ImageEditor, true)[1];
        for (const bool enabled : {true, false}) {
            // True when the last of the click's frames reported the shortcut clicked.
            const auto clicked_at = [&](ImVec2 at) {
                bool clicked = false;
                toolkit.click(at, [&] {
                    ImGui::SetCursorScreenPos(kPaneOrigin);
                    ImGui::BeginChild("pane", ImVec2(210, 400));
                    clicked = draw_task_shortcut(toolkit.text(), starter, enabled, 1);
                    ImGui::EndChild();
                });
                return clicked;
            };
            // At least 34 points high, as wide as the content: both far corners are inside.
            const float bottom = kPaneOrigin.y + toolkit.text().pt(34) - 2;
            EXPECT_EQ(clicked_at(ImVec2(kPaneOrigin.x + 2, bottom)), enabled) << scale;
            EXPECT_EQ(clicked_at(ImVec2(kPaneOrigin.x + 206, kPaneOrigin.y + 2)), enabled) << scale;
            EXPECT_FALSE(clicked_at(ImVec2(kPaneOrigin.x + 2, bottom + 6))) << scale;
        }
    }
}

}  // namespace
}  // namespace assistant
