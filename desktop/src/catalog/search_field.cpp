// The header's search field: one line, its text shaped.
#include "catalog/gallery.h"
#include "catalog/shaped_field.h"

namespace catalog {

void draw_header_search(std::string& search_text, float width, const shell::HubText& text) {
    shaped_text_field(text, "##savoli-search", search_text, search_hint, ImVec2(width, 0), FieldLines::One,
                      shell::fonts::body);
}

}  // namespace catalog
