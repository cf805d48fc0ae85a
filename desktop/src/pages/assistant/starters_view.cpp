/*
 * Draws the welcome screen of an empty chat and the drop-down that picks the chat target, with
 * ImGui in immediate mode. The screen gets its layout from starter_grid in points and cuts the
 * starters into rows; a row measures its cards before drawing them, so that they share one height.
 * A click travels back up as a bool: the card reports it, the row copies the prompt into the
 * composer, and the screen flags the composer for focus. The chooser likewise passes up whether
 * the target changed. The define must precede the ImGui headers, since it enables the ImVec2 sum
 * used for the card outline.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "pages/assistant/starters_view.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "draw/hub_text.h"
#include "draw/layout.h"
#include "draw/text/shaped_widgets.h"
#include "draw/widgets.h"
#include "pages/assistant/page_gap.h"

namespace assistant {

namespace {

using draw::HubText;

constexpr text::FontKey kTitleFont{text::Family::Display, 28};
constexpr text::FontKey kCardSubtitleFont{text::Family::Proportional, 11.5f};
constexpr text::FontKey kFooterFont{text::Family::Proportional, 11};
constexpr float kCardRounding = 10;
constexpr float kTitleGap = 6;
constexpr float kChooserWidth = 190;

// The height of `value` wrapped at `width` pixels, in pixels.
float wrapped_height(const HubText& text, std::string_view value, text::FontKey key, float width) {
    const draw::FontScope font(text.font(key));
    // The end pointer is passed because a string_view need not end in a null. The `false` keeps
    // text after a "##" in the measurement.
    if (text.layer() == nullptr) return ImGui::CalcTextSize(value.data(), value.data() + value.size(), false, width).y;
    return text::calc_text_size(*text.layer(), value, width).y;
}

// The card's text column in points: title, gap, subtitle.
float card_content_height(const HubText& text, const StarterGrid& grid, const Starter& starter) {
    const float width = text.pt(grid.content_width);
    const float pixels = wrapped_height(text, starter.title, draw::fonts::body, width) + text.pt(kTitleGap) +
                         wrapped_height(text, starter.subtitle, kCardSubtitleFont, width);
    // Back to points, the unit of the grid and of the box look: at scale 2, 120 pixels count as 60
    // points. A shorter result is raised to the minimum.
    return std::max(pixels / text.scale(), kStarterMinContentHeight);
}

bool shaped_selectable(const HubText& text, const std::string& label, bool selected) {
    if (text.layer() == nullptr) return ImGui::Selectable(label.c_str(), selected);
    return text::selectable(*text.layer(), label, selected);
}

}  // namespace

bool draw_starter_card(const HubText& text, const StarterGrid& grid, const Starter& starter, float content_height) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // The margin counts twice, once for each side, so that the button covers the same rectangle as
    // the box drawn below.
    const ImVec2 size = text.pt(grid.content_width + 2 * kStarterCardMargin, content_height + 2 * kStarterCardMargin);
    // One click target for the whole card, margins included, named by its title.
    const std::string id = "##savoli-starter-" + std::string(starter.title);
    // The hover and focus queries that follow refer to the last item, so they must come before the
    // box and its texts are drawn.
    const bool clicked = ImGui::InvisibleButton(id.c_str(), size);
    const bool hovered = ImGui::IsItemHovered();
    const bool focused = draw::item_shows_keyboard_focus();
    // Rewinds to the card's corner so that the box is painted over the invisible button instead of
    // below it.
    ImGui::SetCursorScreenPos(start);
    {
        draw::BoxLook look;
        look.margin = ImVec2(kStarterCardMargin, kStarterCardMargin);
        look.fill = draw::colors::inactive_fill;
        look.stroke = draw::colors::outline;
        look.stroke_width = draw::StrokeWidth::Pixel;
        look.rounding = kCardRounding;
        look.content_width = grid.content_width;
        look.min_content_height = content_height;
        const draw::Box box(text, look);
        text.text(starter.title, draw::fonts::body, draw::colors::primary_text, draw::Wrap::AtContentEdge);
        // card_content_height adds the same gap, fonts and wrap width; a change here must be made
        // there too, or the shared row height no longer fits the texts.
        gap(text, kTitleGap);
        text.text(starter.subtitle, kCardSubtitleFont, draw::colors::secondary_text, draw::Wrap::AtContentEdge);
    }
    // Added after the box's scope has ended, so that the outline lies on top of the card.
    if (hovered || focused)
        ImGui::GetWindowDrawList()->AddRect(start, start + size, draw::to_u32(draw::colors::accent),
                                            text.pt(kCardRounding), 0, 1.0f);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return clicked;
}

bool draw_starter_row(const HubText& text, const StarterGrid& grid, std::span<const Starter> row,
                      std::string& composer) {
    // The tallest card sets the height for the whole row, which is why measuring takes a pass of
    // its own before any card is drawn.
    float content_height = kStarterMinContentHeight;
    for (const Starter& starter : row)
        content_height = std::max(content_height, card_content_height(text, grid, starter));
    bool clicked = false;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) ImGui::SameLine(0, ImGui::GetStyle().ItemSpacing.x);
        // The loop goes on after a click, so the remaining cards do not vanish for that frame.
        if (draw_starter_card(text, grid, row[i], content_height)) {
            composer = row[i].prompt;
            clicked = true;
        }
    }
    return clicked;
}

void draw_welcome_screen(const HubText& text, AssistantPanel& panel) {
    // The cards are reached by the arrow keys and activated by Space while
    // the list holds the focus.
    draw::keyboard_navigation_while_focused();
    const bool english = panel.english;
    gap(text, 24);
    text.text(kWelcomeTitle.pick(english), kTitleFont, draw::colors::primary_text, draw::Wrap::AtContentEdge);
    gap(text, 8);
    text.text(kWelcomeExplanation.pick(english), draw::fonts::body, draw::colors::secondary_text,
              draw::Wrap::AtContentEdge);
    gap(text, 24);
    const auto starters = conversation_starters(panel.target, english);
    // The style's spacing is in pixels and starter_grid works in points, hence the division;
    // draw_starter_row uses the same spacing between the cards.
    const float spacing = ImGui::GetStyle().ItemSpacing.x / text.scale();
    const StarterGrid grid = starter_grid(ImGui::GetContentRegionAvail().x / text.scale(), spacing, starters.size());
    for (std::size_t row = 0; row < grid.rows; ++row) {
        const std::size_t first = row * kStartersPerRow;
        // The last row may be short: with two cards per row and three starters, row 1 begins at 2
        // and takes min(2, 1) = 1 card. `first` must not pass the end, as the unsigned subtraction
        // would wrap.
        const auto cells = std::span<const Starter>(starters).subspan(first, std::min(kStartersPerRow,
                                                                                      starters.size() - first));
        if (draw_starter_row(text, grid, cells, panel.composer)) panel.focus_composer = true;
        gap(text, 10);
    }
    gap(text, 12);
    text.text(kWelcomeFooter.pick(english), kFooterFont, draw::colors::secondary_text, draw::Wrap::AtContentEdge);
}

bool target_chooser_list(const HubText& text, ChatTarget& target, bool english) {
    bool changed = false;
    for (const ChatTarget choice : kChooserTargets) {
        // ImGui hides what follows "##" but hashes it into the id, so two choices stay distinct
        // even if their visible texts are alike.
        const std::string label = target_choice_text(choice, english) + "##savoli-target-" +
                                  std::string(chat_target_app_id(choice));
        // choose_target stands left of the `||` so that it runs even when `changed` is already
        // true.
        if (shaped_selectable(text, label, choice == target)) changed = choose_target(target, choice) || changed;
    }
    return changed;
}

bool draw_target_chooser(const HubText& text, bool enabled, ChatTarget& target, bool english) {
    if (!enabled) ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(text.pt(kChooserWidth));
    bool changed = false;
    // The toolkit would draw the closed text unshaped; the preview below draws it shaped.
    if (ImGui::BeginCombo("##savoli-chat-target", nullptr, ImGuiComboFlags_CustomPreview)) {
        changed = target_chooser_list(text, target, english);
        ImGui::EndCombo();
    }
    // Drawn after the list, so a choice made in this frame already shows in the closed text.
    if (ImGui::BeginComboPreview()) {
        text.label(target_choice_text(target, english));
        ImGui::EndComboPreview();
    }
    if (!enabled) ImGui::EndDisabled();
    return changed;
}

bool draw_target_choice(const HubText& text, AssistantPanel& panel) {
    // A scope of its own: nothing pushed inside leaks into the page.
    ImGui::PushID("savoli-target-choice");
    ImGui::BeginGroup();
    const bool changed = draw_target_chooser(text, !panel.busy, panel.target, panel.english);
    ImGui::EndGroup();
    ImGui::PopID();
    return changed;
}

}  // namespace assistant
