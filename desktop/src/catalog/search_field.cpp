// The header's search field. The toolkit's text field keeps the editing
// (keys, clipboard, undo) but draws nothing visible: it would draw Thai
// unshaped. The text, the hint, the selection and the caret are drawn here
// through the text layer, and after every step of the toolkit's editing the
// caret and the selection are moved onto cluster boundaries of the shaped
// text, and a deletion that took part of a cluster takes the rest.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "catalog/gallery.h"
#include "catalog/text_clusters.h"
#include "main/hub_text.h"

namespace catalog {
namespace {

constexpr const char* field_id = "##savoli-search";
constexpr text::FontKey field_font = shell::fonts::body;

// What the editing callback needs, and what it leaves for the drawing.
struct FieldEdit {
    const shell::HubText* text = nullptr;
    std::string_view before;  // the text as the frame began
    std::size_t before_caret = 0;
    ImVec2 field_min;  // the frame's rectangle, known from the last frame
    ImVec2 field_max;
    float text_left = 0;  // screen x of the text's first pixel, scroll applied
    bool edited_this_frame = false;
    std::size_t caret = 0;
    std::size_t selection_start = 0;
    std::size_t selection_end = 0;
};

float prefix_width(const shell::HubText& text, std::string_view content, std::size_t offset) {
    return offset == 0 ? 0.0f : text.measure(content.substr(0, offset), field_font).x;
}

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
float scroll_for(const shell::HubText& text, std::string_view content, std::size_t caret, float field_width) {
    const float caret_x = prefix_width(text, content, caret);
    const float room = field_width - text.pt(2);
    return caret_x > room ? caret_x - room : 0.0f;
}

std::size_t nearest_boundary(const FieldEdit& edit, std::string_view content,
                             const std::vector<std::size_t>& boundaries, float x) {
    std::size_t best = 0;
    float best_distance = std::numeric_limits<float>::max();
    for (const std::size_t boundary : boundaries) {
        const float distance = std::fabs(edit.text_left + prefix_width(*edit.text, content, boundary) - x);
        if (distance < best_distance) best = boundary, best_distance = distance;
    }
    return best;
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
    const std::vector<std::size_t> boundaries = cluster_boundaries(now);
    const ImGuiIO& io = ImGui::GetIO();
    const bool pressed_inside = io.MouseClicked[0] && !io.MouseDoubleClicked[0] &&
                                ImGui::IsMouseHoveringRect(edit.field_min, edit.field_max);
    const bool dragged = io.MouseDown[0] && !io.MouseClicked[0] && (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f);
    const auto at = [&](int offset, Snap snap) {
        return static_cast<int>(snap_to_cluster(boundaries, static_cast<std::size_t>(offset), snap));
    };
    if (pressed_inside || dragged) {
        // Where the pointer is in the shaped text, not in the toolkit's unshaped measure.
        const int under_pointer = static_cast<int>(nearest_boundary(edit, now, boundaries, io.MousePos.x));
        if (pressed_inside && !io.KeyShift) data->SelectionStart = under_pointer;
        data->CursorPos = data->SelectionEnd = under_pointer;
    } else {
        // Keys move by characters; a caret that went into a cluster goes on across it.
        const Snap snap = static_cast<std::size_t>(data->CursorPos) < edit.before_caret ? Snap::Back : Snap::Forward;
        const bool selecting = data->SelectionStart != data->SelectionEnd;
        const bool caret_was_end = data->SelectionEnd == data->CursorPos;
        data->CursorPos = at(data->CursorPos, snap);
        if (!selecting) {
            data->SelectionStart = data->SelectionEnd = data->CursorPos;
        } else {
            // The end at the caret moves on with it; the anchor stays on its boundary.
            const bool caret_at_end = caret_was_end;
            int& moving = caret_at_end ? data->SelectionEnd : data->SelectionStart;
            int& anchor = caret_at_end ? data->SelectionStart : data->SelectionEnd;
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

}  // namespace

void draw_header_search(std::string& search_text, float width, const shell::HubText& text) {
    ImGui::SetNextItemWidth(width);
    if (text.layer() == nullptr) {
        ImGui::InputTextWithHint(field_id, std::string(search_hint).c_str(), &search_text);
        return;
    }
    const ImGuiID id = ImGui::GetID(field_id);
    const std::string before = search_text;
    FieldEdit edit;
    edit.text = &text;
    edit.before = before;
    if (const ImGuiInputTextState* state = ImGui::GetInputTextState(id)) {
        edit.before_caret = byte_offset(before, state->Stb.cursor);
    }
    // The field's place as of the last frame; the row does not move between frames.
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetFontSize() + style.FramePadding.y * 2.0f;
    edit.field_min = at;
    edit.field_max = at + ImVec2(width, height);
    const float text_x = at.x + style.FramePadding.x;
    edit.text_left = text_x - scroll_for(text, before, edit.before_caret, width - style.FramePadding.x * 2.0f);

    const ImU32 selection_colour = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, IM_COL32(0, 0, 0, 0));
    ImGui::InputText(field_id, &search_text, ImGuiInputTextFlags_CallbackAlways, settle_on_clusters, &edit);
    ImGui::PopStyleColor(3);

    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const bool active = ImGui::IsItemActive() && edit.edited_this_frame;
    const std::size_t caret = active ? std::min(edit.caret, search_text.size()) : 0;
    const float scroll = active ? scroll_for(text, search_text, caret, max.x - min.x - style.FramePadding.x * 2.0f) : 0.0f;
    const ImVec2 origin(min.x + style.FramePadding.x - scroll, min.y + style.FramePadding.y);
    ImDrawList& list = *ImGui::GetWindowDrawList();
    list.PushClipRect(min, max, true);
    if (search_text.empty()) {
        text.draw(list, origin, search_hint, field_font, shell::colors::secondary_text);
    } else {
        if (active && edit.selection_end > edit.selection_start) {
            const float x0 = prefix_width(text, search_text, std::min(edit.selection_start, search_text.size()));
            const float x1 = prefix_width(text, search_text, std::min(edit.selection_end, search_text.size()));
            list.AddRectFilled(ImVec2(origin.x + x0, origin.y), ImVec2(origin.x + x1, origin.y + ImGui::GetFontSize()),
                               selection_colour);
        }
        text.draw(list, origin, search_text, field_font, shell::colors::primary_text);
    }
    if (active) {
        const float x = std::floor(origin.x + prefix_width(text, search_text, caret)) + 0.5f;
        list.AddLine(ImVec2(x, origin.y), ImVec2(x, origin.y + ImGui::GetFontSize() - 1.0f),
                     shell::to_u32(shell::colors::primary_text));
    }
    list.PopClipRect();
}

}  // namespace catalog
