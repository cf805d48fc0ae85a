#define IMGUI_DEFINE_MATH_OPERATORS
#include "pages/catalog/shaped_field.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "pages/catalog/text_clusters.h"

namespace catalog {
namespace {

// One line of the field's text: its bytes from `begin` to `end`, the '\n' left out.
struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;
};

std::vector<Line> lines_of(std::string_view content) {
    std::vector<Line> lines;
    std::size_t begin = 0;
    for (std::size_t newline = content.find('\n'); newline != std::string_view::npos;
         newline = content.find('\n', begin)) {
        lines.push_back({begin, newline});
        begin = newline + 1;
    }
    lines.push_back({begin, content.size()});
    return lines;
}

// The line that holds `offset`; an offset at a line's end belongs to that line.
std::size_t line_at(const std::vector<Line>& lines, std::size_t offset) {
    std::size_t line = 0;
    while (line + 1 < lines.size() && offset > lines[line].end) ++line;
    return line;
}

// The field's text as it is measured: shaped, in the field's font.
struct FieldText {
    const draw::HubText* text = nullptr;
    text::FontKey font;

    // How far into its line `offset` stands.
    float x_of(std::string_view content, const std::vector<Line>& lines, std::size_t offset) const {
        const Line& line = lines[line_at(lines, offset)];
        if (offset <= line.begin) return 0.0f;
        return text->measure(content.substr(line.begin, offset - line.begin), font).x;
    }
};

// What the editing callback needs, and what it leaves for the drawing.
struct FieldEdit {
    FieldText shaped;
    bool many_lines = false;
    std::string_view before;  // the text as the frame began
    std::size_t before_caret = 0;
    ImVec2 field_min;  // the frame's rectangle, known from the last frame
    ImVec2 field_max;
    float text_left = 0;  // screen x of the text's first pixel, scroll applied
    float text_top = 0;   // screen y of the first line's top, scroll applied
    bool edited_this_frame = false;
    std::size_t caret = 0;
    std::size_t selection_start = 0;
    std::size_t selection_end = 0;
};

// The byte offset of the `count`-th character.
std::size_t byte_offset(std::string_view content, int count) {
    std::size_t at = 0;
    for (int seen = 0; at < content.size() && seen < count; ++seen) {
        ++at;
        while (at < content.size() && (static_cast<unsigned char>(content[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
}

// How far the text is shifted left so that the caret stays inside the field.
float scroll_for(const FieldText& shaped, std::string_view content, const std::vector<Line>& lines,
                 std::size_t caret, float field_width) {
    const float caret_x = shaped.x_of(content, lines, caret);
    const float room = field_width - shaped.text->pt(2);
    return caret_x > room ? caret_x - room : 0.0f;
}

// The cluster boundary on `line` nearest to `x`, measured from the line's start.
std::size_t nearest_on_line(const FieldText& shaped, std::string_view content, const std::vector<Line>& lines,
                            const std::vector<std::size_t>& boundaries, std::size_t line, float x) {
    std::size_t best = lines[line].begin;
    float best_distance = std::numeric_limits<float>::max();
    for (const std::size_t boundary : boundaries) {
        if (boundary < lines[line].begin || boundary > lines[line].end) continue;
        const float distance = std::fabs(shaped.x_of(content, lines, boundary) - x);
        if (distance < best_distance) best = boundary, best_distance = distance;
    }
    return best;
}

bool moved_by_lines() {
    for (const ImGuiKey key : {ImGuiKey_UpArrow, ImGuiKey_DownArrow, ImGuiKey_PageUp, ImGuiKey_PageDown}) {
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(key))) return true;
    }
    return false;
}

int settle_on_clusters(ImGuiInputTextCallbackData* data) {
    FieldEdit& edit = *static_cast<FieldEdit*>(data->UserData);
    std::string_view now(data->Buf, static_cast<std::size_t>(data->BufTextLen));
    if (now != edit.before) {
        const SettledEdit settled = settle_edit(edit.before, now, static_cast<std::size_t>(data->CursorPos));
        if (settled.changed) {
            data->DeleteChars(0, data->BufTextLen);
            data->InsertChars(0, settled.text.data(), settled.text.data() + settled.text.size());
            data->CursorPos = data->SelectionStart = data->SelectionEnd = static_cast<int>(settled.caret);
        }
        now = std::string_view(data->Buf, static_cast<std::size_t>(data->BufTextLen));
    }
    if (edit.many_lines) {
        // The callback runs inside the field's own window, which scrolls its lines.
        const ImGuiWindow& field = *ImGui::GetCurrentWindow();
        edit.text_top = field.Pos.y + ImGui::GetStyle().FramePadding.y - field.Scroll.y;
    }
    const std::vector<std::size_t> boundaries = cluster_boundaries(now);
    const std::vector<Line> lines = lines_of(now);
    const ImGuiIO& io = ImGui::GetIO();
    const bool pressed_inside = io.MouseClicked[0] && !io.MouseDoubleClicked[0] &&
                                ImGui::IsMouseHoveringRect(edit.field_min, edit.field_max);
    const bool dragged = io.MouseDown[0] && !io.MouseClicked[0] && (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f);
    const auto at = [&](int offset, Snap snap) {
        return static_cast<int>(snap_to_cluster(boundaries, static_cast<std::size_t>(offset), snap));
    };
    if (pressed_inside || dragged) {
        // Where the pointer is in the shaped text, not in the toolkit's unshaped measure.
        const float row = std::floor((io.MousePos.y - edit.text_top) / ImGui::GetFontSize());
        const auto line = edit.many_lines ? static_cast<std::size_t>(std::clamp(row, 0.0f, static_cast<float>(lines.size() - 1)))
                                          : std::size_t{0};
        const int under_pointer =
            static_cast<int>(nearest_on_line(edit.shaped, now, lines, boundaries, line, io.MousePos.x - edit.text_left));
        if (pressed_inside && !io.KeyShift) data->SelectionStart = under_pointer;
        data->CursorPos = data->SelectionEnd = under_pointer;
    } else {
        // Keys move by characters; a caret that went into a cluster goes on across it.
        const Snap snap = static_cast<std::size_t>(data->CursorPos) < edit.before_caret ? Snap::Back : Snap::Forward;
        const bool selecting = data->SelectionStart != data->SelectionEnd;
        const bool caret_was_end = data->SelectionEnd == data->CursorPos;
        const std::size_t line = line_at(lines, static_cast<std::size_t>(data->CursorPos));
        // Only a caret that moved through unchanged lines of a multi-line field needs the old lines.
        const std::vector<Line> lines_before =
            edit.many_lines && now == edit.before ? lines_of(edit.before) : std::vector<Line>{};
        if (!lines_before.empty() && line != line_at(lines_before, edit.before_caret) && moved_by_lines()) {
            // Up or down: to where the caret stood in the shaped line it left.
            const float x = edit.shaped.x_of(edit.before, lines_before, edit.before_caret);
            data->CursorPos = static_cast<int>(nearest_on_line(edit.shaped, now, lines, boundaries, line, x));
        } else {
            data->CursorPos = at(data->CursorPos, snap);
        }
        if (!selecting) {
            data->SelectionStart = data->SelectionEnd = data->CursorPos;
        } else {
            // The end at the caret moves on with it; the anchor stays on its boundary.
            int& moving = caret_was_end ? data->SelectionEnd : data->SelectionStart;
            int& anchor = caret_was_end ? data->SelectionStart : data->SelectionEnd;
            moving = data->CursorPos;
            anchor = at(anchor, Snap::Nearest);
        }
    }
    edit.edited_this_frame = true;
    edit.caret = static_cast<std::size_t>(data->CursorPos);
    edit.selection_start = static_cast<std::size_t>(std::min(data->SelectionStart, data->SelectionEnd));
    edit.selection_end = static_cast<std::size_t>(std::max(data->SelectionStart, data->SelectionEnd));
    return 0;
}

// The window a multi-line field scrolls its lines in, a child of the current one.
ImGuiWindow* lines_window(ImGuiID id) {
    for (ImGuiWindow* child : ImGui::GetCurrentWindow()->DC.ChildWindows) {
        if (child->ChildId == id) return child;
    }
    return nullptr;
}

void draw_selection(const FieldText& shaped, ImDrawList& list, ImVec2 origin, std::string_view content,
                    const std::vector<Line>& lines, std::size_t start, std::size_t end) {
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    const float line_height = ImGui::GetFontSize();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (start > line.end || end < line.begin) continue;
        const float x0 = shaped.x_of(content, lines, std::max(start, line.begin));
        float x1 = shaped.x_of(content, lines, std::min(end, line.end));
        // A selection that goes on past the line break shows a sliver for it.
        if (end > line.end) x1 = std::max(x1, x0 + shaped.text->pt(4));
        if (x1 <= x0) continue;
        const float top = origin.y + static_cast<float>(i) * line_height;
        list.AddRectFilled(ImVec2(origin.x + x0, top), ImVec2(origin.x + x1, top + line_height), colour);
    }
}

}  // namespace

bool shaped_text_field(const draw::HubText& text, const char* id, std::string& value, std::string_view hint,
                       ImVec2 size, FieldLines lines, text::FontKey font) {
    const draw::FontScope font_scope(text.field_font(font));
    const bool many_lines = lines == FieldLines::Many;
    if (!many_lines) ImGui::SetNextItemWidth(size.x);
    // Every Enter the lines field sees breaks the line: the toolkit's own
    // Ctrl+Enter would end the editing instead.
    const ImGuiInputTextFlags enter_flags =
        many_lines && ImGui::GetIO().KeyCtrl ? ImGuiInputTextFlags_CtrlEnterForNewLine : ImGuiInputTextFlags_None;
    if (text.layer() == nullptr) {
        if (many_lines) return ImGui::InputTextMultiline(id, &value, size, enter_flags);
        return ImGui::InputTextWithHint(id, std::string(hint).c_str(), &value);
    }
    const ImGuiID field_id = ImGui::GetID(id);
    const std::string before = value;
    FieldEdit edit;
    edit.shaped = FieldText{&text, font};
    edit.many_lines = many_lines;
    edit.before = before;
    if (const ImGuiInputTextState* state = ImGui::GetInputTextState(field_id)) {
        edit.before_caret = byte_offset(before, state->Stb.cursor);
    }
    // The field's place as of the last frame; it does not move between frames.
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float rows = many_lines ? 8.0f : 1.0f;  // the toolkit's own default heights
    const ImVec2 frame = ImGui::CalcItemSize(many_lines ? size : ImVec2(0, 0), ImGui::CalcItemWidth(),
                                             ImGui::GetFontSize() * rows + style.FramePadding.y * 2.0f);
    edit.field_min = at;
    edit.field_max = at + frame;
    edit.text_left = at.x + style.FramePadding.x -
                     scroll_for(edit.shaped, before, lines_of(before), edit.before_caret, frame.x - style.FramePadding.x * 2.0f);
    edit.text_top = at.y + style.FramePadding.y;

    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, IM_COL32(0, 0, 0, 0));
    const ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackAlways | enter_flags;
    const bool changed = many_lines ? ImGui::InputTextMultiline(id, &value, size, flags, settle_on_clusters, &edit)
                                    : ImGui::InputText(id, &value, flags, settle_on_clusters, &edit);
    ImGui::PopStyleColor(3);

    // Drawn where the toolkit would have drawn: a multi-line field's own
    // window, on its background, scrolled as it scrolls.
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImVec2 min = ImGui::GetItemRectMin();
    ImVec2 max = ImGui::GetItemRectMax();
    ImVec2 clip_min = min;
    ImVec2 clip_max = max;
    float scroll_y = 0.0f;
    if (many_lines) {
        const ImGuiWindow* field = lines_window(field_id);
        if (field == nullptr) return changed;  // clipped away
        list = field->DrawList;
        min = field->Pos;
        max = field->Pos + field->Size;
        clip_min = field->InnerClipRect.Min;
        clip_max = field->InnerClipRect.Max;
        scroll_y = field->Scroll.y;
    }
    const bool active = ImGui::GetActiveID() == field_id && edit.edited_this_frame;
    const std::vector<Line> shown_lines = lines_of(value);
    const std::size_t caret = active ? std::min(edit.caret, value.size()) : 0;
    const float scroll_x =
        active ? scroll_for(edit.shaped, value, shown_lines, caret, max.x - min.x - style.FramePadding.x * 2.0f) : 0.0f;
    const ImVec2 origin(min.x + style.FramePadding.x - scroll_x, min.y + style.FramePadding.y - scroll_y);
    list->PushClipRect(clip_min, clip_max, !many_lines);
    if (value.empty()) {
        text.draw(*list, origin, hint, font, draw::colors::secondary_text);
    } else {
        if (active && edit.selection_end > edit.selection_start) {
            draw_selection(edit.shaped, *list, origin, value, shown_lines, std::min(edit.selection_start, value.size()),
                           std::min(edit.selection_end, value.size()));
        }
        text.draw(*list, origin, value, font, draw::colors::primary_text);
    }
    if (active) {
        const float x = std::floor(origin.x + edit.shaped.x_of(value, shown_lines, caret)) + 0.5f;
        const float top = origin.y + static_cast<float>(line_at(shown_lines, caret)) * ImGui::GetFontSize();
        list->AddLine(ImVec2(x, top), ImVec2(x, top + ImGui::GetFontSize() - 1.0f),
                      draw::to_u32(draw::colors::primary_text));
    }
    list->PopClipRect();
    return changed;
}

}  // namespace catalog
