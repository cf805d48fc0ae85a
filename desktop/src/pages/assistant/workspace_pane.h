// The workspace pane at the right of a wide assistant page (where requests
// go, what the last request found, ready-made tasks, the online note) and
// the compact strip that takes its place above the chat on a narrow page.
// Neither keeps state; the target selector and the task buttons change the panel.
#pragma once

#include "assistant/assistant_panel.h"
#include "assistant/starters.h"

namespace draw { class HubText; }

namespace assistant {

// The pane column: a scroll area no taller than `height` (pixels) holding the boxed pane.
void draw_workspace_scroll(const draw::HubText& text, AssistantPanel& panel, float width, float height);

// The pane's content, top to bottom.
void draw_workspace_pane(const draw::HubText& text, bool english, AssistantPanel& panel);

// One task shortcut of the pane, as wide as the content, showing the
// starter's title; true when clicked while enabled. `index` tells the four apart.
bool draw_task_shortcut(const draw::HubText& text, const Starter& starter, bool enabled, int index);

// The strip's two wrapping rows; the page draws the box around it.
void draw_compact_snapshot(const draw::HubText& text, bool english, AssistantPanel& panel);

}  // namespace assistant
