/*
 * Builds buttons, chips, captions, keyboard focus control and framed boxes on Dear ImGui. The
 * styled button and the filter chip push colours and style variables, share one path that submits
 * the label, then read the toolkit's last-item state, so the hover outline has to follow before
 * another item is submitted. A box splits the draw list when constructed and paints its background
 * when destroyed, once the content's size is known. The define must stand before imgui_internal.h,
 * which then supplies the ImVec2 arithmetic used here.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "draw/widgets.h"

#include <imgui_internal.h>

#include <iterator>
#include <string>

#include "draw/rim.h"
#include "draw/text/shaped_widgets.h"

namespace draw {
namespace {

constexpr text::FontKey display_14 = fonts::button;
constexpr text::FontKey caption_font = fonts::caption;
constexpr text::FontKey chip_font = fonts::chip;

const Color chip_selected_fill{42, 49, 73};
const Color chip_selected_outline{95, 91, 151};
const Color status_accent_fill{24, 55, 76};
const Color status_accent_outline{42, 90, 116};
const Color status_fill{22, 32, 50};

// The hub's hovered look that the toolkit has no slot for: an accent outline, widened.
void draw_hover_outline(const HubText& text, float rounding) {
    // Tests the item submitted last, so the call belongs directly after the widget it outlines.
    if (!ImGui::IsItemHovered()) return;
    const WidgetVisuals& hovered = hub_visuals.hovered;
    const ImVec2 grow(text.pt(hovered.expansion), text.pt(hovered.expansion));
    ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin() - grow, ImGui::GetItemRectMax() + grow,
                                        to_u32(hovered.border), rounding, 0, text.pt(hovered.border_width));
}

// A button with the shaped label in "Savoli Display" 14, in the colours the caller pushed.
bool shaped_button(const HubText& text, std::string_view label, ImVec2 size, ImVec2 min_size) {
    const FontScope font(text.font(display_14));
    // Without a shaping layer the toolkit's own button draws the label. It needs a terminated
    // string, which a view does not promise, hence the copy.
    if (text.layer() == nullptr) {
        const std::string owned(label);
        // A zero component of size takes the fitted value, a negative one is measured from the
        // right or bottom edge. Text after "##" is not counted in the width.
        const ImVec2 natural = ImGui::CalcItemSize(size, ImGui::CalcTextSize(owned.c_str(), nullptr, true).x +
                                                             ImGui::GetStyle().FramePadding.x * 2.0f,
                                                   ImGui::GetFontSize() + ImGui::GetStyle().FramePadding.y * 2.0f);
        // The minimum applies per component, to fixed sizes too: 40 by 20 with a minimum of 76 by
        // 33 becomes 76 by 33.
        return ImGui::Button(owned.c_str(), ImMax(natural, min_size));
    }
    return text::button(*text.layer(), label, size, min_size);
}

}  // namespace

// The shadow of cards: a band round the card, offset 4 down, fading out
// over half the blur, as one mesh. Only the band is drawn, not the area
// under the opaque card, which keeps the software renderer's fill work
// small.
void draw_shadow(ImDrawList& list, ImVec2 min, ImVec2 max, float rounding, const HubText& text) {
    constexpr float opacity = 22;
    constexpr float steps = 6;
    const ImVec2 offset = text.pt(0, 4);
    const float blur = text.pt(12) * 0.5f;
    const float step_width = blur / steps;
    // A straight fall through the middle of each of six steps of falling
    // alpha, from the full opacity in the first step's pixel to nothing half
    // a step past the blur's edge.
    struct Rim {
        float spread;
        float alpha;
    };
    const float fall = opacity / steps;
    // With one pixel to the point, blur is 6, a step is 1 and fall is about 3.67. The rims then
    // lie at spreads 0, 6 and 6.5 with alphas of about 23.83, 1.83 and 0, written as 24, 2 and 0
    // after rounding. Both bands fall at the same rate per step.
    const Rim rims[] = {{0, opacity + fall / 2}, {blur, fall / 2}, {blur + step_width / 2, 0}};
    constexpr int rim_count = static_cast<int>(std::size(rims));
    constexpr int points = static_cast<int>(rim_points);
    const ImVec2 a = min + offset;
    const ImVec2 b = max + offset;
    // More than half the shorter side would make neighbouring corner arcs overlap.
    const float radius = ImMin(rounding, ImMin(b.x - a.x, b.y - a.y) * 0.5f);
    const ImVec2 white = list._Data->TexUvWhitePixel;
    // Three rims enclose two bands, and each point of a band takes six indices. The counts must
    // match exactly what the loops below write.
    list.PrimReserve((rim_count - 1) * points * 6, rim_count * points);
    // Read after the reservation, which can restart the vertex numbering, and before the vertex
    // writes, which advance it.
    const auto base = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
    for (const Rim& rim : rims) {
        const ImU32 colour = IM_COL32(0, 0, 0, static_cast<int>(rim.alpha + 0.5f));
        for (const RimDirection& direction : rim_directions()) {
            // The radius grows with the spread, so the corner arcs of all rims share their centres
            // and point i of one rim faces point i of the next.
            const RimPoint at = rim_point(direction, a.x - rim.spread, a.y - rim.spread, b.x + rim.spread,
                                          b.y + rim.spread, radius + rim.spread);
            list.PrimWriteVtx(ImVec2(static_cast<float>(at.x), static_cast<float>(at.y)), white, colour);
        }
    }
    // Two triangles between each pair of neighbouring points of two rims.
    for (int r = 0; r + 1 < rim_count; ++r) {
        for (int i = 0; i < points; ++i) {
            // The last point joins the first, which closes the ring.
            const int next = (i + 1) % points;
            const auto inner = [&](int k) { return static_cast<ImDrawIdx>(base + r * points + k); };
            const auto outer = [&](int k) { return static_cast<ImDrawIdx>(base + (r + 1) * points + k); };
            list.PrimWriteIdx(inner(i));
            list.PrimWriteIdx(outer(i));
            list.PrimWriteIdx(outer(next));
            list.PrimWriteIdx(inner(i));
            list.PrimWriteIdx(outer(next));
            list.PrimWriteIdx(inner(next));
        }
    }
}

// Keeps a view of the text, not a copy: the characters must outlive the call to place.
StyledButton styled_button(std::string_view text, bool primary) { return StyledButton{text, primary}; }

bool StyledButton::place(const HubText& hub_text, bool enabled) const {
    const HubText& ui = hub_text;
    const float rounding = ui.pt(8);
    // Counts the pushed colours, four or one, so that the pop below matches either branch.
    int colours = 0;
    if (primary) {
        // All three states get the same fill, so hovering shows through the outline alone.
        ImGui::PushStyleColor(ImGuiCol_Button, to_u32(colors::accent));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_u32(colors::accent));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_u32(colors::accent));
        ImGui::PushStyleColor(ImGuiCol_Text, to_u32(colors::text_on_accent));
        colours = 4;
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, to_u32(colors::primary_text));
        colours = 1;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, rounding);
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = shaped_button(ui, text, ui.pt(size.x, size.y), ui.pt(min_size.x, min_size.y));
    if (enabled) draw_hover_outline(ui, rounding);
    if (!enabled) ImGui::EndDisabled();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(colours);
    return clicked && enabled;
}

void section_caption(const HubText& text, std::string_view caption) {
    text.text(caption, caption_font, colors::secondary_text);
}

ChipResponse filter_chip(const HubText& text, std::string_view label, bool selected) {
    const float rounding = text.pt(8);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, text.pt(10, 5));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, rounding);
    // The toolkit draws a frame's border only when this size is above zero.
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, text.pt(1));
    const ImU32 fill = selected ? to_u32(chip_selected_fill) : IM_COL32(0, 0, 0, 0);
    ImGui::PushStyleColor(ImGuiCol_Button, fill);
    ImGui::PushStyleColor(ImGuiCol_Border, to_u32(selected ? chip_selected_outline : colors::outline));
    ImGui::PushStyleColor(ImGuiCol_Text, to_u32(selected ? colors::primary_text : colors::secondary_text));
    ChipResponse response;
    // The zero size fits the label: with one pixel to the point, 30 pixels of text plus 10 of
    // padding on each side make 50, raised to the minimum of 60.
    response.clicked = shaped_button(text, label, ImVec2(0, 0), text.pt(60, 31));
    response.hovered = ImGui::IsItemHovered();
    response.min = ImGui::GetItemRectMin();
    response.max = ImGui::GetItemRectMax();
    draw_hover_outline(text, rounding);
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(3);
    return response;
}

void draw_status_chip(const HubText& text, std::string_view label, bool accent) {
    BoxLook look;
    look.margin = ImVec2(6, 3);
    look.fill = accent ? status_accent_fill : status_fill;
    look.rounding = 6;
    look.stroke = accent ? status_accent_outline : colors::outline;
    // Must be a named local: its destructor paints the fill and outline after the label is drawn.
    // With an empty label the box is 12 by 6 points.
    const Box box(text, look);
    if (!label.empty()) text.text(label, chip_font, accent ? colors::accent : colors::secondary_text);
}

void end_keyboard_navigation() { ImGui::GetIO().ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard; }

// Only ever sets the flag; losing the focus does not clear it here, which is left to
// end_keyboard_navigation. The focus test concerns the current window, so call this between its
// Begin and End.
void keyboard_navigation_while_focused() {
    ImGuiIO& io = ImGui::GetIO();
    // The toolkit navigates by keys only with Space mapped, its activation key.
    if (io.KeyMap[ImGuiKey_Space] < 0 || !ImGui::IsWindowFocused()) return;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
}

// Asks about the item submitted last, so call it before submitting another.
bool item_shows_keyboard_focus() { return ImGui::IsItemFocused() && !ImGui::GetCurrentContext()->NavDisableHighlight; }

// The look is copied but the text is held by reference, so the HubText must outlive the box.
Box::Box(const HubText& text, const BoxLook& look) : text_(text), look_(look) {
    // The outer group makes the box one item of the row it stands in.
    ImGui::BeginGroup();
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Content goes to channel 1 while channel 0 waits for the background, whose size is not known
    // yet. Merging puts channel 0 underneath.
    splitter_.Split(list, 2);
    splitter_.SetCurrentChannel(list, 1);
    start_ = ImGui::GetCursorScreenPos();
    const ImVec2 margin = text.pt(look.margin.x, look.margin.y);
    // With 300 pixels left in the row and margins of 6 pixels, the content gets 288. A row
    // narrower than its margins gives 0, not a negative width.
    width_ = look.content_width > 0 ? text.pt(look.content_width)
                                    : ImMax(0.0f, ImGui::GetContentRegionAvail().x - margin.x * 2.0f);
    ImGui::SetCursorScreenPos(start_ + margin);
    ImGui::BeginGroup();
    // The wrap position is relative to the window, unlike the screen coordinates used around it.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width_);
    if (look.content_width > 0) ImGui::PushItemWidth(width_);
    // Widgets that fill the rest of the row stop at the box's inner edge.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    saved_right_ = window->ContentRegionRect.Max.x;
    saved_work_right_ = window->WorkRect.Max.x;
    // Screen coordinates: a start at 100, a margin of 6 and a width of 288 put the edge at 394.
    window->ContentRegionRect.Max.x = start_.x + margin.x + width_;
    window->WorkRect.Max.x = start_.x + margin.x + width_;
}

// Undoes the constructor's steps in reverse, so the same window must be current and whatever the
// content pushed or opened must already be closed.
Box::~Box() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->ContentRegionRect.Max.x = saved_right_;
    window->WorkRect.Max.x = saved_work_right_;
    if (look_.content_width > 0) ImGui::PopItemWidth();
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    const ImVec2 margin = text_.pt(look_.margin.x, look_.margin.y);
    // Ending the inner group made it the last item, so this is the extent of the content.
    ImVec2 content_max = ImGui::GetItemRectMax();
    // An empty box is only its margins.
    if (content_max.x < start_.x + margin.x) content_max.x = start_.x + margin.x;
    if (content_max.y < start_.y + margin.y) content_max.y = start_.y + margin.y;
    // A fixed width is a lower bound here: wider content still stretches the box. Without one the
    // box shrinks to its content, even though width_ spans the row.
    if (look_.content_width > 0) content_max.x = ImMax(content_max.x, start_.x + margin.x + width_);
    content_max.y = ImMax(content_max.y, start_.y + margin.y + text_.pt(look_.min_content_height));
    const ImVec2 max = content_max + margin;

    ImDrawList* list = ImGui::GetWindowDrawList();
    // Everything painted from here lies under the content, and later calls cover earlier ones:
    // shadow, behind, fill, then outline.
    splitter_.SetCurrentChannel(list, 0);
    const float rounding = text_.pt(look_.rounding);
    if (look_.shadow) draw_shadow(*list, start_, max, rounding, text_);
    if (look_.behind) look_.behind(*list, start_, max);
    if (look_.fill) list->AddRectFilled(start_, max, to_u32(*look_.fill), rounding);
    if (look_.stroke) {
        const float width = look_.stroke_width == StrokeWidth::Pixel ? 1.0f : text_.pt(1);
        list->AddRect(start_, max, to_u32(*look_.stroke), rounding, 0, width);
    }
    splitter_.Merge(list);

    // The content group covered only the inside of the margins. A dummy of the full outer size
    // makes the outer group, and so the layout after it, count the margins too.
    ImGui::SetCursorScreenPos(start_);
    ImGui::Dummy(max - start_);
    ImGui::EndGroup();
}

}  // namespace draw
