// A text field drawn through the text layer. The toolkit's field keeps the
// editing (keys, clipboard, undo) but draws nothing visible: it would draw
// Thai unshaped. The text, the hint, the selection and the caret are drawn
// shaped instead, and after every step of the toolkit's editing the caret
// and the selection are moved onto cluster boundaries of the shaped text,
// and a deletion that took part of a cluster takes the rest.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>

#include "draw/hub_text.h"

namespace catalog {

// One line, or lines broken only at '\n' as the toolkit's multi-line field breaks them.
enum class FieldLines : bool { One, Many };

// The field under the toolkit id `id` ("##name") with its text in `font`.
// `size` is in pixels as the toolkit's fields take it; a one-line field uses
// only its width. True when the text changed. Without the text layer the
// toolkit's own field stands in.
bool shaped_text_field(const draw::HubText& text, const char* id, std::string& value, std::string_view hint,
                       ImVec2 size, FieldLines lines, text::FontKey font);

}  // namespace catalog
