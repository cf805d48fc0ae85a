// The workspace pane's task shortcuts driven by pointer input in a toolkit
// context without a window.
#include "assistant/workspace_pane.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>

#include "main/tests/toolkit.h"

namespace assistant {
namespace {

const ImVec2 kOrigin{40, 60};

// What the last frame's draw returned, in a child as wide as the pane's content.
bool click(shell::Toolkit& toolkit, ImVec2 at, const std::function<bool()>& draw) {
    bool result = false;
    toolkit.click(at, [&] {
        ImGui::SetCursorScreenPos(kOrigin);
        ImGui::BeginChild("pane", ImVec2(210, 400));
        result = draw();
        ImGui::EndChild();
    });
    return result;
}

TEST(WorkspaceTaskShortcuts, FillTheContentWidthAndReactOnlyWhileEnabled) {
    for (const float scale : {1.0f, 1.5f}) {
        shell::Toolkit toolkit(scale);
        const Starter& starter = conversation_starters(ChatTarget::ImageEditor, true)[1];
        for (const bool enabled : {true, false}) {
            const auto draw = [&] { return draw_task_shortcut(toolkit.text(), starter, enabled, 1); };
            // At least 34 points high, as wide as the content: both far corners are inside.
            const float bottom = kOrigin.y + toolkit.text().pt(34) - 2;
            EXPECT_EQ(click(toolkit, ImVec2(kOrigin.x + 2, bottom), draw), enabled) << scale;
            EXPECT_EQ(click(toolkit, ImVec2(kOrigin.x + 206, kOrigin.y + 2), draw), enabled) << scale;
            EXPECT_FALSE(click(toolkit, ImVec2(kOrigin.x + 2, bottom + 6), draw)) << scale;
        }
    }
}

}  // namespace
}  // namespace assistant
