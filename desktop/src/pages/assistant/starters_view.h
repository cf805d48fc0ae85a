// Drawing of the welcome screen with its starter cards, and of the target
// chooser with the selector that holds it. The texts and sums are in
// starters.h.
#pragma once

#include <span>
#include <string>

#include "assistant/assistant_panel.h"
#include "assistant/starters.h"

namespace draw { class HubText; }

namespace assistant {

inline constexpr const char* kComposerId = "savoli-chat-composer";

// The empty transcript's screen, as wide as the message list. A starter's
// click replaces the composer text with its prompt and asks for the
// composer's keyboard focus.
void draw_welcome_screen(const draw::HubText& text, AssistantPanel& panel);

// The cards of one row; true when one was clicked (the composer then holds its prompt).
bool draw_starter_row(const draw::HubText& text, const StarterGrid& grid, std::span<const Starter> row,
                      std::string& composer);

// One card at the cursor, `content_height` points tall inside its margins;
// true when clicked.
bool draw_starter_card(const draw::HubText& text, const StarterGrid& grid, const Starter& starter,
                       float content_height);

// The drop-down of targets; disabled it is drawn but does not react. True
// when another target was chosen (stored in `target`).
bool draw_target_chooser(const draw::HubText& text, bool enabled, ChatTarget& target, bool english);

// The four choices of the opened drop-down; true when another one was chosen.
bool target_chooser_list(const draw::HubText& text, ChatTarget& target, bool english);

// The chooser in a scope of its own, for the panel's target, operable only
// while no request runs. True when the target changed.
bool draw_target_choice(const draw::HubText& text, AssistantPanel& panel);

}  // namespace assistant
