/*
 * Draws the chat column: the scrolling message list, the composer card and the status line. Send,
 * Try again and Undo only raise flags in a ChatRequests, which draw_chat_panel acts on once
 * everything is drawn, so these requests do not change the transcript while the list walks over
 * it; Copy and Stop act at once. Enter is read before the text field is drawn, so that a press
 * that sends can be hidden from the field. Entry heights are kept in the panel between repaints,
 * which lets the list skip entries outside the view.
 */
#include "pages/assistant/chat_column.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <utility>

#include "assistant/entry_heights.h"
#include "assistant/request_control.h"
#include "draw/hub_text.h"
#include "draw/widgets.h"
#include "pages/assistant/page_gap.h"
#include "pages/assistant/starters_view.h"
#include "pages/catalog/catalog_widgets.h"
#include "pages/catalog/shaped_field.h"

namespace assistant {

namespace {

using draw::Color;
using draw::HubText;

constexpr text::FontKey kMessageFont{text::Family::Proportional, 14.5f};
constexpr text::FontKey kText10{text::Family::Proportional, 10};  // sender, key hint, step tag
constexpr text::FontKey kText11{text::Family::Proportional, 11};  // step label, note title, status line
constexpr text::FontKey kText12{text::Family::Proportional, 12};  // note body, working status
constexpr text::FontKey kComposerFont = draw::fonts::body;
constexpr Color kBright = draw::colors::primary_text;
constexpr Color kMuted = draw::colors::secondary_text;
constexpr Color kAccent = draw::colors::accent;
constexpr Color kInterruptedStroke{85, 66, 44};
constexpr Color kInterruptedSender{222, 181, 124};
constexpr float kBubbleRounding = 12;
constexpr float kComposerRows = 4;
constexpr float kButtonMinWidth = 76;

constexpr const char* kComposerLabel = "##savoli-chat-composer";
constexpr ImGuiKey kEnterKeys[] = {ImGuiKey_Enter, ImGuiKey_KeyPadEnter};

// The inverse of text.pt: at scale 1.5, 300 pixels are 200 points.
float points(const HubText& text, float pixels) { return pixels / text.scale(); }

// Keeps the next item on this row when `width` pixels still fit.
void same_line_if_fits(float width) {
    // The room left can only be measured from the end of the previous item, so the row is
    // continued first and given up with NewLine if the item does not fit.
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
}

// The width a styled button takes for `label`, in pixels.
float button_width(const HubText& text, std::string_view label) {
    // ImGui does not show what follows "##", so it must not count towards the width. A label
    // without it is kept whole, as find then returns npos.
    const std::string_view shown = label.substr(0, label.find("##"));
    return std::max(text.measure(shown, draw::fonts::button).x + 2 * ImGui::GetStyle().FramePadding.x,
                    text.pt(kButtonMinWidth));
}

// Hides this repaint's first presses of Enter from the widgets drawn after,
// as the toolkit sees a key pressed only while it has been down for no time.
void hide_enter_presses() {
    ImGuiIO& io = ImGui::GetIO();
    for (const ImGuiKey key : kEnterKeys) {
        const int index = io.KeyMap[key];
        // FLT_MIN is the smallest step above zero: the key no longer counts as newly pressed but
        // is still held, and its time goes on from there. Call this only after the input has been
        // collected, as it hides the press from composer_input_this_repaint too.
        if (index >= 0 && io.KeysDownDuration[index] == 0.0f) io.KeysDownDuration[index] = FLT_MIN;
    }
}

void draw_resolved_note(const HubText& text, const AssistantPanel& panel, std::size_t entry) {
    ImGui::PushID("recovered");
    // The index gives each note its own open or closed state, although all of them share one
    // label.
    ImGui::PushID(static_cast<int>(entry));
    catalog::CollapsibleLook look;
    look.font = kText11;
    look.colour = kMuted;
    if (catalog::collapsible(text, kResolvedNote.pick(panel.english), "##recovered-note", look))
        text.text(panel.transcript[entry].text, kText12, kMuted, draw::Wrap::AtContentEdge);
    ImGui::PopID();
    ImGui::PopID();
}

std::string_view sender_label(const ChatItem& item, bool english) {
    if (item.is_user) return kUserLabel.pick(english);
    if (item.is_error) return kInterruptedLabel.pick(english);
    return kAssistantLabel;
}

// What an entry's action row shows this repaint.
EntryLook entry_look(const AssistantPanel& panel, const TranscriptMarks& marks, std::size_t entry) {
    // The buttons shown and the copied mark can change how the action row wraps, so this look goes
    // with the entry's height whenever one is kept or looked up.
    const MessageActions actions = message_actions(panel, marks, entry);
    return {actions.try_again, actions.copy, actions.undo, panel.copied_item == entry};
}

void draw_working_block(const HubText& text, const AssistantPanel& panel) {
    gap(text, 12);
    ImGui::PushID("working-steps");
    draw_action_steps(text, panel.steps, true, panel.english, panel.status);
    ImGui::PopID();
}

}  // namespace

ComposerInput composer_input_this_repaint(AssistantPanel& panel) {
    const ImGuiIO& io = ImGui::GetIO();
    ComposerInput input;
    // The exchange leaves the panel's IME events empty, so each one is handled in a single
    // repaint.
    input.ime = ime_events_of(std::exchange(panel.window_ime, {}));
    for (const ImGuiKey key : kEnterKeys) {
        const int index = io.KeyMap[key];
        if (index < 0) continue;
        const bool first = ImGui::IsKeyPressed(index, false);
        // With repeat allowed, IsKeyPressed is true on the first press as well, so that case is
        // excluded to tell a fresh press from a held key.
        const bool repeat = !first && ImGui::IsKeyPressed(index, true);
        if (first || repeat)
            input.keys.push_back(KeyEvent{true, true, repeat, io.KeyAlt, io.KeyCtrl, io.KeyShift, io.KeySuper});
    }
    return input;
}

void draw_step_rows(const HubText& text, const std::vector<ActionStep>& steps, bool english, bool working,
                    std::string_view status) {
    for (const ActionStep& step : steps) {
        text.text((step.done ? kDoneTag : kStatusTag).pick(english), kText10, step.done ? kAccent : kMuted);
        ImGui::SameLine();
        text.text(step.label, kText11, kMuted, draw::Wrap::AtContentEdge);
    }
    // Finished steps end here; the spinner and the status belong to work still going on.
    if (!working) return;
    catalog::spinner(text, 12);
    ImGui::SameLine();
    text.text(status, kText12, kBright, draw::Wrap::AtContentEdge);
}

void draw_action_steps(const HubText& text, const std::vector<ActionStep>& steps, bool working, bool english,
                       std::string_view status) {
    const std::string heading = action_steps_heading(working, english, steps.size());
    // Named by its heading: a new count or the end of work opens a new section.
    const std::string id = "##" + heading;
    catalog::CollapsibleLook look;
    look.font = kText11;
    look.colour = kMuted;
    // Together with the id taken from the heading, this shows running steps open, while the
    // section that replaces them when work ends starts closed.
    look.open_at_first = working;
    if (catalog::collapsible(text, heading, id.c_str(), look)) draw_step_rows(text, steps, english, working, status);
}

void draw_message_actions(const HubText& text, AssistantPanel& panel, std::size_t entry,
                          const MessageActions& actions, ChatRequests& requests) {
    const bool english = panel.english;
    // Keeps the ids of equal labels in different entries apart. Copy and Undo add their own
    // endings to it, and button_width cuts it off before measuring.
    const std::string suffix = "##entry-" + std::to_string(entry);
    bool first = true;
    // The first button starts the row that is already there; later ones join it if they fit and
    // otherwise wrap to a new row.
    const auto place = [&](float width) {
        if (!first) same_line_if_fits(width);
        first = false;
    };
    if (actions.try_again) {
        const std::string label = std::string(kTryAgain.pick(english)) + suffix;
        place(button_width(text, label));
        if (draw::styled_button(label, false).place(text)) requests.retry = true;
        const std::string_view note = kTryAgainNote.pick(english);
        same_line_if_fits(text.measure(note, kText10).x);
        text.text(note, kText10, kMuted);
    }
    if (actions.copy) {
        const std::string label = std::string(copy_label(panel, entry)) + suffix + "-copy";
        place(button_width(text, label));
        if (draw::styled_button(label, false).place(text)) {
            ImGui::SetClipboardText(panel.transcript[entry].text.c_str());
            // The label above was made before this press, so the copied state shows from the next
            // repaint. One index is held, so copying another entry moves the mark there.
            panel.copied_item = entry;
        }
    }
    if (actions.undo) {
        const std::string label = undo_label(panel.target, english) + suffix + "-undo";
        place(button_width(text, label));
        if (draw::styled_button(label, false).place(text)) requests.undo = true;
    }
}

void draw_chat_message(const HubText& text, AssistantPanel& panel, std::size_t entry, const TranscriptMarks& marks,
                       ChatRequests& requests) {
    const ChatItem& item = panel.transcript[entry];
    // A resolved entry is reduced to its collapsible note, with no bubble and no action row.
    if (item.resolved) {
        draw_resolved_note(text, panel, entry);
        return;
    }
    // From here the bubble is sized in points; measured pixel widths are converted before they are
    // compared.
    const float column = points(text, ImGui::GetContentRegionAvail().x);
    const std::string_view sender = sender_label(item, panel.english);
    float content = bubble_content_width(bubble_max_width(item.is_user, column));
    if (item.is_user) {
        // A user's bubble hugs its text and sits at the right edge.
        const float natural = points(text, std::max(text.measure(item.text, kMessageFont).x,
                                                    text.measure(sender, kText10).x));
        // The extra point is slack over the measured width. In a 600-point column, a 100-point
        // text under the maximum gets a content width of 101, and the two 16-point margins make
        // the bubble 133, so it moves right by 467.
        content = std::min(content, natural + 1);
        const float bubble = content + 32;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, text.pt(column - bubble)));
    }
    draw::BoxLook look;
    look.margin = ImVec2(16, 13);
    look.fill = item.is_user ? draw::colors::raised_box : draw::colors::inactive_fill;
    look.stroke = item.is_error ? kInterruptedStroke : draw::colors::outline;
    look.stroke_width = draw::StrokeWidth::Pixel;
    look.rounding = kBubbleRounding;
    look.content_width = content;
    // The box is open until the function returns, so the steps and the action row are drawn inside
    // the bubble too.
    const draw::Box box(text, look);
    text.text(sender, kText10, item.is_error ? kInterruptedSender : kAccent);
    gap(text, 5);
    text.text(item.text, kMessageFont, kBright, draw::Wrap::AtContentEdge);
    if (!item.steps.empty()) {
        gap(text, 10);
        // This name keeps the ids apart from those of the resolved notes, which use the same entry
        // indexes.
        ImGui::PushID("completed-steps");
        ImGui::PushID(static_cast<int>(entry));
        draw_action_steps(text, item.steps, false, panel.english, "");
        ImGui::PopID();
        ImGui::PopID();
    }
    if (item.is_user) return;
    gap(text, 10);
    draw_message_actions(text, panel, entry, message_actions(panel, marks, entry), requests);
}

void draw_message_list(const HubText& text, AssistantPanel& panel, const TranscriptMarks& marks,
                       ChatRequests& requests) {
    EntryHeights& heights = panel.entry_heights;
    // Passes in what the entries' layout depends on, such as width, scale and language, before any
    // height is looked up. Both ways out of this function call finish.
    heights.start({ImGui::GetContentRegionAvail().x, text.scale(), panel.english, panel.target},
                  {marks, panel.copied_item, panel.retry_available, panel.undo_available, panel.busy}, panel.transcript);
    if (panel.transcript.empty()) {
        draw_welcome_screen(text, panel);
        heights.finish();
        return;
    }
    // Only the entries in view are laid out and drawn; the others are
    // stepped over by the height they had when last drawn.
    const float view_top = ImGui::GetScrollY();
    // ImGui's cursor positions inside a child count from the start of its content, scrolled or
    // not, so they can be compared with these two edges directly.
    const float view_bottom = view_top + ImGui::GetWindowHeight();
    const float list_top = ImGui::GetCursorPosY();
    // Lays out and draws the entry at `top`; its height.
    const auto draw_entry = [&](std::size_t entry, const EntryLook& look, float top) {
        // The position is set outright because skipped entries have not moved the cursor. The gap
        // comes after it, so the height measured below includes the space above the bubble.
        ImGui::SetCursorPosY(top);
        gap(text, panel.transcript[entry].is_user ? 18 : 10);
        draw_chat_message(text, panel, entry, marks, requests);
        const float height = ImGui::GetCursorPosY() - top;
        // Glyphs still on their way to the atlas may lay out otherwise next time.
        if (text.has_pending_glyphs()) {
            heights.forget(entry);
        } else {
            heights.keep(entry, panel.transcript.stamp(entry), look, height);
        }
        return height;
    };
    float top = list_top;
    if (heights.settled()) {
        // Nothing changed since the last repaint: straight to the view.
        const FirstInView first = heights.first_ending_below(view_top - list_top);
        std::size_t entry = first.entry;
        top += first.top;
        for (; entry < panel.transcript.size() && top < view_bottom; ++entry)
            top += draw_entry(entry, entry_look(panel, marks, entry), top);
        top += heights.height_from(entry);
    } else {
        // Something has changed, so every entry is checked. One is skipped only if a height is
        // kept for its present stamp and look and it lies outside the view; without such a height
        // it is drawn even out of sight, to be measured.
        for (std::size_t entry = 0; entry < panel.transcript.size(); ++entry) {
            const EntryLook look = entry_look(panel, marks, entry);
            if (const auto kept = heights.find(entry, panel.transcript.stamp(entry), look);
                kept && !entry_in_view(top, *kept, view_top, view_bottom)) {
                top += *kept;
                continue;
            }
            top += draw_entry(entry, look, top);
        }
    }
    heights.finish();
    // Puts the cursor at the end of the whole list, including entries that were not drawn, so the
    // scroll range covers them.
    ImGui::SetCursorPosY(top);
    if (panel.busy) draw_working_block(text, panel);
    ImGui::Dummy(ImVec2(0, text.pt(12)));
    // Follows new entries while the list is scrolled to its end.
    if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f) ImGui::SetScrollHereY(1.0f);
}

void draw_composer(const HubText& text, AssistantPanel& panel, ChatRequests& requests) {
    const bool english = panel.english;
    {
        // Has to be set before the line height is read, so that the field is four rows tall in the
        // composer's own font.
        const draw::FontScope font(text.font(kComposerFont));
        if (panel.focus_composer) {
            // Applies to the next widget drawn, so no other widget may come between this and the
            // field. The flag is cleared to ask for the focus once and not on each repaint.
            ImGui::SetKeyboardFocusHere();
            panel.focus_composer = false;
        }
        const float height = ImGui::GetTextLineHeight() * kComposerRows + ImGui::GetStyle().FramePadding.y * 2;
        // Left unfilled, on the card's fill.
        ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
        catalog::shaped_text_field(text, kComposerLabel, panel.composer, kComposerHint.pick(english),
                                   ImVec2(-FLT_MIN, height), catalog::FieldLines::Many, kComposerFont);
        ImGui::PopStyleColor();
    }
    gap(text, 7);
    text.text(kKeyHint.pick(english), kText10, kMuted);
    const std::string_view action = (panel.busy ? kStop : kSend).pick(english);
    const float width = button_width(text, action);
    ImGui::SameLine();
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - width));
    // One place holds either button. Stop calls the worker control directly, while Send goes
    // through the requests and is disabled when the trimmed message is empty.
    if (panel.busy) {
        if (draw::styled_button(std::string(action) + "##savoli-chat-stop", false).place(text))
            stop_assistant_request(panel);
    } else if (draw::styled_button(std::string(action) + "##savoli-chat-send", true)
                   .place(text, !trimmed_message(panel.composer).empty())) {
        requests.send = true;
    }
}

void draw_chat_panel(const HubText& text, AssistantPanel& panel, const StartRequest& start) {
    // Worked out once and used for every entry, both for its look and for its actions.
    const TranscriptMarks marks = transcript_marks(panel);
    ChatRequests requests;
    const ImVec2 available = ImGui::GetContentRegionAvail();
    const float list_height = text.pt(message_list_height(points(text, available.y)));
    if (ImGui::BeginChild("savoli-chat-messages", ImVec2(available.x, list_height)))
        draw_message_list(text, panel, marks, requests);
    ImGui::EndChild();
    gap(text, 10);

    // Enter is looked at before the field sees this repaint's keys.
    const ImGuiID composer_id = ImGui::GetID(kComposerLabel);
    // The field is not drawn yet, so this is the focus left by the previous repaint; it also picks
    // the card's outline colour.
    const bool composer_focused = ImGui::GetActiveID() == composer_id;
    ComposerInput input = composer_input_this_repaint(panel);
    if (take_send_keys(input, composer_focused, panel.composing)) {
        // Without this the multi-line field would also take the press and add a line break to the
        // message being sent.
        hide_enter_presses();
        requests.send = true;
    }
    {
        draw::BoxLook look;
        look.margin = ImVec2(14, 10);
        look.fill = draw::colors::panel_background;
        look.stroke = composer_focused ? kAccent : draw::colors::outline;
        look.stroke_width = draw::StrokeWidth::Pixel;
        look.rounding = 12;
        // The inner block ends the card here, so that the status line below falls outside it.
        const draw::Box card(text, look);
        draw_composer(text, panel, requests);
    }
    // While busy, the status is shown beside the spinner in the message list instead.
    if (!panel.busy && !panel.status.empty()) {
        gap(text, 5);
        text.text(panel.status, kText11, kMuted, draw::Wrap::AtContentEdge);
    }
    // A field that keeps the keyboard keeps its own copy of the text: let go
    // of it so that it shows the emptied composer, and take the keyboard back.
    if (act_on_chat_requests(panel, requests, start) && ImGui::GetActiveID() == composer_id) {
        ImGui::ClearActiveID();
        // Taken up by draw_composer on the next repaint, as the field for this one has already
        // been drawn.
        panel.focus_composer = true;
    }
}

void draw_chat_panel(const HubText& text, AssistantPanel& panel, const RepaintRequest& repaint) {
    // Capturing by reference is enough because the callback is used only during this call.
    draw_chat_panel(text, panel, [&repaint](AssistantPanel& p, RequestKind kind) {
        return start_assistant_request(p, std::move(kind), repaint);
    });
}

}  // namespace assistant
