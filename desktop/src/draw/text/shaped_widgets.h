// Drop-in replacements for the toolkit's text-drawing widgets, drawing shaped
// text in the current font (which must be one of the layer's). Buttons,
// selectables and menu items use the button text style, as the hub's
// buttons do; everything else the current font.
//
// Shaped: labels, wrapped text, headings, tooltips, buttons, selectables,
// menu items, text drawn on a draw list, and the sizes layout measures with.
// Not shaped: text fields, which keep the toolkit's own editing and drawing.
#pragma once

#include <imgui.h>

#include <string_view>

#include "draw/text/text_layer.h"

namespace text {

// Pushes a font for a scope; a null font pushes nothing.
class FontScope {
public:
    explicit FontScope(ImFont* font) : font_(font) {
        if (font_) ImGui::PushFont(font_);
    }
    ~FontScope() {
        if (font_) ImGui::PopFont();
    }
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;

private:
    ImFont* font_;
};

// The size of `text` in the current font, shaped; `wrap_width` > 0 wraps.
ImVec2 calc_text_size(TextLayer& layer, std::string_view text, float wrap_width = 0.0f);

// A label (the toolkit's TextUnformatted): wraps only under a pushed wrap position.
void label(TextLayer& layer, std::string_view text);

// A label wrapped at the right edge of the content region or the pushed wrap position.
void label_wrapped(TextLayer& layer, std::string_view text);

// A label in the heading text style.
void heading(TextLayer& layer, std::string_view text);

// A tooltip holding one label, for the item just placed when it is hovered
// (as the toolkit's SetTooltip).
void tooltip(TextLayer& layer, std::string_view text);

// Shaped text on a draw list in the current font, clipped to the list's clip rectangle.
void draw_text(TextLayer& layer, ImDrawList& list, ImVec2 pos, ImU32 colour, std::string_view text,
               float wrap_width = 0.0f);

// Buttons, selectables and menu items take "text##id" labels like the
// toolkit: the part from "##" on is not shown but names the widget.

// A button sized from the shaped label plus the frame padding; `size` fixes
// a dimension as the toolkit's button does, `min_size` is a floor. True when clicked.
bool button(TextLayer& layer, std::string_view label, ImVec2 size = ImVec2(0, 0), ImVec2 min_size = ImVec2(0, 0));

// The toolkit's Selectable with a shaped label. True when clicked.
bool selectable(TextLayer& layer, std::string_view label, bool selected = false, ImGuiSelectableFlags flags = 0,
                ImVec2 size = ImVec2(0, 0));

// An item of a popup or menu window with an optional check mark. True when chosen.
bool menu_item(TextLayer& layer, std::string_view label, bool selected = false, bool enabled = true);

}  // namespace text
