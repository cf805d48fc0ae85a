// The assistant page: the header row with New chat and the EN/TH choice,
// the compact strip on a narrow page, and the row of the chat column and
// the workspace pane. Before drawing it takes the worker's events; after
// drawing it reacts to a change of the target.
#pragma once

#include "assistant/assistant_panel.h"
#include "assistant/page_state.h"

namespace app { struct PageView; }
namespace draw { class HubText; }

namespace assistant {

// Drawn by the hub window's page area while Assistant is the page; nothing while nobody is signed in.
void draw_assistant_page(const app::PageView& hub);

// One row, aligned to the top: the chat column, its content centred, and,
// when wide, an 18-point gap and the workspace pane. The chat's requests
// start the hub's worker with `repaint`.
void draw_assistant_columns(const draw::HubText& text, AssistantPanel& panel, const AssistantColumns& columns,
                            const RepaintRequest& repaint);

// The header row; New chat only raises `new_chat_pressed`, the choice sets `english`.
void draw_assistant_header(const draw::HubText& text, bool english, bool& new_chat_pressed, AssistantPanel& panel);
void draw_assistant_title(const draw::HubText& text, bool english);
// The New chat button, enabled only while idle, and the EN/TH choice.
void draw_assistant_header_controls(const draw::HubText& text, bool english, bool& new_chat_pressed,
                                    AssistantPanel& panel);

}  // namespace assistant
