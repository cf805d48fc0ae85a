// HarfBuzz's own command-line tools as references: hb-shape for glyphs and
// positions, hb-view for renderings, run on the embedded faces written out.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "draw/text/font_set.h"
#include "platform/temp.h"

namespace text_test {

bool is_thai_face(text::Face face);

// Writes the faces to a temporary folder on demand.
class FaceFiles {
public:
    FaceFiles();
    bool ready() const { return dir_ != nullptr; }
    std::filesystem::path path(text::Face face);
    const std::filesystem::path& folder() const { return dir_->path(); }

private:
    std::unique_ptr<platform::TempDir> dir_;
};

struct ReferenceGlyph {
    text::Face face;
    std::uint32_t glyph_id;
    int x;  // 26.6 pixels, from the start of the text / the baseline
    int y;
};

// Whether a run begins or ends its text, where HarfBuzz treats marks apart
// (a mark the text begins with is given a dotted circle).
struct RunEdges {
    bool begins_text = true;
    bool ends_text = true;
};

// hb-shape's glyphs for `run` in `face` at `scale` (26.6 pixels per em),
// placed after `pen`, which moves on by the run's advance.
std::vector<ReferenceGlyph> hb_shape(FaceFiles& faces, text::Face face, int scale, const std::string& run, int& pen,
                                     RunEdges edges = {});

// hb-view's rendering of `run`, white on black, with `margin` pixels around.
bool hb_view(FaceFiles& faces, text::Face face, int scale, const std::string& run, int margin,
             const std::filesystem::path& png);

}  // namespace text_test
