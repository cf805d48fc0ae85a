// Drawing of the chat column: the scrolling transcript (or the welcome
// screen while it is empty), the Working block of a running request, the
// composer card with Send or Stop, and the status line. Each repaint
// rebuilds it from the panel; what it decides is in chat_rules.h.
#pragma once

#include <string_view>
#include <vector>

#include "assistant/assistant_panel.h"
#include "assistant/chat_rules.h"

namespace draw { class HubText; }

namespace assistant {

// The column in the area the page gives it (already centred and as wide as
// the chat content). Send, Try again and Undo last edit go to `start`; Stop
// calls stop_assistant_request at once.
void draw_chat_panel(const draw::HubText& text, AssistantPanel& panel, const StartRequest& start);

// The same with the hub's worker, which asks for a repaint through `repaint`.
void draw_chat_panel(const draw::HubText& text, AssistantPanel& panel, const RepaintRequest& repaint);

// The content of the message list's scroll area. Only the entries in view
// are laid out and drawn; the others take the height they had when last
// drawn (the panel's entry_heights), so a repaint costs the same for a
// long transcript as for a short one.
void draw_message_list(const draw::HubText& text, AssistantPanel& panel, const TranscriptMarks& marks,
                       ChatRequests& requests);

// One entry's bubble, or the collapsed note of a resolved one.
void draw_chat_message(const draw::HubText& text, AssistantPanel& panel, std::size_t entry,
                       const TranscriptMarks& marks, ChatRequests& requests);

// The row of buttons under an assistant entry.
void draw_message_actions(const draw::HubText& text, AssistantPanel& panel, std::size_t entry,
                          const MessageActions& actions, ChatRequests& requests);

// The content of the composer card: the field, the key hint and Send or Stop.
void draw_composer(const draw::HubText& text, AssistantPanel& panel, ChatRequests& requests);

// A collapsible block of steps titled by action_steps_heading; open at first
// while working.
void draw_action_steps(const draw::HubText& text, const std::vector<ActionStep>& steps, bool working,
                       bool english, std::string_view status);

// The block's body: one row per step and, while working, the status row.
void draw_step_rows(const draw::HubText& text, const std::vector<ActionStep>& steps, bool english, bool working,
                    std::string_view status);

// This repaint's Enter presses as the toolkit reports them (it keeps key
// state, not events: a key down for no time yet was pressed now, a later
// press while held is a repeat), and the window's input-method notices,
// taken from the panel.
ComposerInput composer_input_this_repaint(AssistantPanel& panel);

}  // namespace assistant
