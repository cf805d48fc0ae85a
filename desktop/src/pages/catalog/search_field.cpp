// The header's search field: one line, its text shaped.
#include "pages/catalog/gallery.h"
#include "pages/catalog/shaped_field.h"

namespace catalog {

void draw_header_search(std::string& search_text, float width, const draw::HubText& text) {
    shaped_text_field(text, "##savoli-search", search_text, search_hint, ImVec2(width, 0), FieldLines::One,
                      draw::fonts::body);
}

}  // namespace catalog
