// What the assistant page offers before the first message: four ready-made
// requests per target and language, the texts of the welcome screen around
// them, and the target chooser's texts. The drawing is in starters_view.h.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "assistant/assistant_records.h"
#include "assistant/page_text.h"

namespace assistant {

inline constexpr std::size_t kStartersPerScreen = 4;
inline constexpr std::size_t kStartersPerRow = 2;

// One suggested request. The prompt is what a click puts into the composer;
// only the title and subtitle are shown on the card.
struct Starter {
    std::string_view title;
    std::string_view subtitle;
    std::string_view prompt;
};

// The starters of `target` in screen order (1 and 2 on the first row, 3 and
// 4 on the second). A value that is none of the three editors gets the hub's.
std::span<const Starter, kStartersPerScreen> conversation_starters(ChatTarget target, bool english);

inline constexpr TextPair kWelcomeTitle{"What would you like to create?", "คุณอยากสร้างอะไร"};
inline constexpr TextPair kWelcomeExplanation{
    "Describe your goal. The assistant reads the context and uses commands supported by your app.",
    "บอกเป้าหมายด้วยภาษาของคุณ ผู้ช่วยจะอ่านบริบทและใช้คำสั่งที่แอปรองรับ"};
inline constexpr TextPair kWelcomeFooter{"Choose a starting point to edit, or type your own request below.",
                                         "เลือกตัวอย่างเพื่อปรับคำขอ หรือพิมพ์สิ่งที่ต้องการด้านล่าง"};

// The targets in the chooser's order.
inline constexpr std::array<ChatTarget, 4> kChooserTargets{ChatTarget::Hub, ChatTarget::VideoEditor,
                                                           ChatTarget::ImageEditor,
                                                           ChatTarget::IllustrationEditor};

// What requests to `target` reach: every app for the hub, the open document
// for an editor.
std::string_view chat_target_scope(ChatTarget target, bool english);

// The chooser's text for a target: its name, " · " and its scope.
std::string target_choice_text(ChatTarget target, bool english);

// A choice in the chooser: stores it and tells whether the target changed.
bool choose_target(ChatTarget& target, ChatTarget chosen);

// Welcome screen layout, in points.
struct StarterGrid {
    float column_width = 0;         // one card, its inner margins included
    float content_width = 0;        // the card's text column
    std::size_t rows = 0;
};
inline constexpr float kStarterCardMargin = 14;
inline constexpr float kStarterMinContentHeight = 54;

// Two columns of cards side by side with `spacing` between them, over
// `available` points, for `count` starters.
StarterGrid starter_grid(float available, float spacing, std::size_t count);

}  // namespace assistant
