// The toolkit's vector operators, defined by its internal header on request.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "draw/text/shaped_widgets.h"

#include <imgui_internal.h>

namespace text {

namespace {

// The shown part of a "text##id" label.
std::string_view shown_part(std::string_view label) { return label.substr(0, label.find("##")); }

// The whole label makes the ID, the part from "##" on included, so two widgets showing the same
// text stay apart. Passing both ends means the view needs no terminating null.
void push_id(std::string_view label) { ImGui::PushID(label.data(), label.data() + label.size()); }

// The list must have at least one clip rectangle pushed, since the top of its stack is read
// directly.
ImVec4 window_clip(const ImDrawList& list) { return list._ClipRectStack.back(); }

// Rectangles are held as left, top, right, bottom: a clip from x 0 to 100 met with a box from 80
// to 120 leaves 80 to 100.
ImVec4 intersect(ImVec4 a, const ImRect& b) {
    return ImVec4(ImMax(a.x, b.Min.x), ImMax(a.y, b.Min.y), ImMin(a.z, b.Max.x), ImMin(a.w, b.Max.y));
}

// Draws the layout into the current window's list at `pos`.
void draw_layout(TextLayer& layer, const TextLayout& layout, ImVec2 pos, const ImVec4& clip) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    layer.draw(*window->DrawList, pos, ImGui::GetColorU32(ImGuiCol_Text), layout, clip);
}

// `wrap_pos_x` follows the toolkit's convention: negative turns wrapping off (a width of 0 for the
// layer), zero wraps at the content region's right edge, and a positive value is a position within
// the window.
void place_label(TextLayer& layer, std::string_view text, float wrap_pos_x) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const ImVec2 pos(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    const float wrap_width = wrap_pos_x >= 0.0f ? ImGui::CalcWrapWidthForPos(window->DC.CursorPos, wrap_pos_x) : 0.0f;
    const TextLayout& layout = layer.layout(text, ImGui::GetFont(), wrap_width);
    const ImRect bb(pos, pos + layout.size);
    // The space is claimed before the visibility test, so a label scrolled out of view still moves
    // the cursor and the content height stays the same. `pos` was read earlier because this call
    // moves the cursor.
    ImGui::ItemSize(layout.size, 0.0f);
    if (!ImGui::ItemAdd(bb, 0)) return;
    draw_layout(layer, layout, pos, window_clip(*window->DrawList));
}

}  // namespace

ImVec2 calc_text_size(TextLayer& layer, std::string_view text, float wrap_width) {
    return layer.layout(text, ImGui::GetFont(), wrap_width).size;
}

void label(TextLayer& layer, std::string_view text) {
    place_label(layer, text, ImGui::GetCurrentWindow()->DC.TextWrapPos);
}

void label_wrapped(TextLayer& layer, std::string_view text) {
    const float wrap_pos = ImGui::GetCurrentWindow()->DC.TextWrapPos;
    // With nothing pushed the position is negative, which would mean no wrapping; 0 asks for the
    // content region's edge instead.
    place_label(layer, text, wrap_pos < 0.0f ? 0.0f : wrap_pos);
}

void heading(TextLayer& layer, std::string_view text) {
    ImFont* font = layer.font(TextStyle::Heading);
    // Pushed before the label is laid out, because place_label() measures and shapes in whatever
    // font is current.
    if (font) ImGui::PushFont(font);
    label(layer, text);
    if (font) ImGui::PopFont();
}

void tooltip(TextLayer& layer, std::string_view text) {
    ImGui::BeginTooltip();
    label(layer, text);
    ImGui::EndTooltip();
}

void draw_text(TextLayer& layer, ImDrawList& list, ImVec2 pos, ImU32 colour, std::string_view text,
               float wrap_width) {
    layer.draw(list, pos, colour, layer.layout(text, ImGui::GetFont(), wrap_width), window_clip(list));
}

// Lets the toolkit's button handle input and draw the frame under a hidden label, then draws the
// shaped label over it.
bool button(TextLayer& layer, std::string_view label, ImVec2 size, ImVec2 min_size) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    // The scope has to open before the layout is asked for, and it lasts until the return, so
    // measuring and drawing use the same font.
    const FontScope font(layer.font(TextStyle::Button));
    const ImGuiStyle& style = ImGui::GetStyle();
    const TextLayout& layout = layer.layout(shown_part(label), ImGui::GetFont());
    // The toolkit's button measures an empty label; it is given the shaped size instead.
    ImVec2 full = ImGui::CalcItemSize(size, layout.size.x + style.FramePadding.x * 2.0f,
                                      layout.size.y + style.FramePadding.y * 2.0f);
    // With a label 40 wide and padding of 12 a side the button is 64 wide; a `min_size.x` of 80
    // raises it to 80.
    full = ImMax(full, min_size);
    push_id(label);
    const bool pressed = ImGui::Button("##", full);
    ImGui::PopID();

    const ImRect bb(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    // Only the drawing is skipped for a button out of view; its click result is still returned.
    if (!ImGui::IsItemVisible()) return pressed;
    const ImVec2 inner_min = bb.Min + style.FramePadding;
    const ImVec2 inner_max = bb.Max - style.FramePadding;
    ImVec2 pos = inner_min;
    // The spare room is shared out by the alignment: 100 inside, a label of 60 and an alignment of
    // 0.5 shift it by 20. A label of 120 would give -10, which the maximum turns into 0, so the
    // start of the text stays visible.
    pos.x = ImMax(pos.x, pos.x + (inner_max.x - inner_min.x - layout.size.x) * style.ButtonTextAlign.x);
    pos.y = ImMax(pos.y, pos.y + (inner_max.y - inner_min.y - layout.size.y) * style.ButtonTextAlign.y);
    draw_layout(layer, layout, pos, intersect(window_clip(*window->DrawList), bb));
    return pressed;
}

bool selectable(TextLayer& layer, std::string_view label, bool selected, ImGuiSelectableFlags flags, ImVec2 size) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const FontScope font(layer.font(TextStyle::Button));
    const TextLayout& layout = layer.layout(shown_part(label), ImGui::GetFont());
    // Where the toolkit's Selectable puts its label.
    const ImVec2 pos(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    // A zero dimension takes the shaped label's, because the toolkit is handed only "##" and
    // cannot measure the text itself.
    const ImVec2 full(size.x != 0.0f ? size.x : layout.size.x, size.y != 0.0f ? size.y : layout.size.y);
    push_id(label);
    const bool pressed = ImGui::Selectable("##", selected, flags, full);
    ImGui::PopID();
    if (ImGui::IsItemVisible()) {
        const ImRect bb(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        // Drawn after the Selectable so that the text lies over its highlight, and cut at the
        // item's box when the label is larger than it.
        draw_layout(layer, layout, pos, intersect(window_clip(*window->DrawList), bb));
    }
    return pressed;
}

bool menu_item(TextLayer& layer, std::string_view label, bool selected, bool enabled) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const FontScope font(layer.font(TextStyle::Button));
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const TextLayout& layout = layer.layout(shown_part(label), ImGui::GetFont());
    // Kept now, because the Selectable below moves the cursor on and the label and check mark are
    // placed from here.
    const ImVec2 pos = window->DC.CursorPos;
    if (!enabled) ImGui::BeginDisabled();

    // The toolkit's vertical menu item: the label column measured shaped, a check mark column.
    const ImGuiMenuColumns& columns = window->DC.MenuColumns;
    const float checkmark_w = IM_FLOOR(g.FontSize * 1.20f);
    // Declares the widths of the icon, label, shortcut and mark columns, the first and third
    // unused. The menu keeps the widest of each, so its items line up and `min_w` can exceed this
    // item's own need.
    const float min_w = window->DC.MenuColumns.DeclColumns(0.0f, layout.size.x, 0.0f, checkmark_w);
    // Room beyond the columns moves the check mark right: 200 available and a `min_w` of 120 shift
    // it by 80.
    const float stretch_w = ImMax(0.0f, ImGui::GetContentRegionAvail().x - min_w);
    push_id(label);
    const bool pressed = ImGui::Selectable("##", false,
                                           ImGuiSelectableFlags_SelectOnRelease | ImGuiSelectableFlags_SetNavIdOnHover |
                                               ImGuiSelectableFlags_SpanAvailWidth,
                                           ImVec2(min_w, 0.0f));
    ImGui::PopID();
    if (ImGui::IsItemVisible()) {
        draw_layout(layer, layout, pos + ImVec2(columns.OffsetLabel, 0.0f), window_clip(*window->DrawList));
        if (selected) {
            ImGui::RenderCheckMark(window->DrawList,
                                   pos + ImVec2(columns.OffsetMark + stretch_w + g.FontSize * 0.40f,
                                                g.FontSize * 0.134f * 0.5f),
                                   ImGui::GetColorU32(ImGuiCol_Text), g.FontSize * 0.866f);
        }
    }
    // Closed only after the drawing, since the disabled scope lowers the style's alpha, which
    // GetColorU32 applies to the label and the check mark.
    if (!enabled) ImGui::EndDisabled();
    return pressed;
}

}  // namespace text
