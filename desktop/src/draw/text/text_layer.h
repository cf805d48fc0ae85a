// Shaped text for the immediate-mode GUI. The toolkit draws code points one
// after another, which loses Thai tone marks and misplaces the others; this
// layer shapes every run with HarfBuzz in the face it is drawn in, puts the
// glyphs HarfBuzz returns into the toolkit's font atlas by glyph id (many of
// Noto Sans Thai's mark variants have no code point), and draws them at
// HarfBuzz's positions.
//
// Frame protocol, on the UI thread:
//   1. update_atlas() before the toolkit's NewFrame; when it returns true the
//      atlas texture was rebuilt and the backend must upload it again.
//   2. draw the frame (the widgets in text/widgets.h call layout() and draw()).
//   3. when has_pending_glyphs() is true after the frame, draw one more frame
//      soon: texts that met new glyphs were measured but not yet drawn.
//
// The atlas's fonts are the layer's: create() registers the families at the
// given sizes, and the toolkit's own widgets (text fields) draw with them,
// unshaped. The layer must outlive every build of the atlas.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "draw/text/font_set.h"
#include "platform/result.h"

namespace text {

// One glyph where the layer draws it: its origin relative to the top-left
// corner of the text, in pixels, y down (the baseline plus HarfBuzz's offset).
struct PlacedGlyph {
    Face face;
    std::uint32_t glyph_id;
    std::uint32_t slot;  // the glyph's entry in the layer's atlas table
    float x;
    float y;
};

struct TextLayout {
    std::vector<PlacedGlyph> glyphs;
    ImVec2 size;  // measured as the toolkit measures: whole pixels wide, one font size per line (rounded up)
    int lines = 1;
};

// Counters for benchmarks and tests: an idle frame adds to reuses only.
struct LayerStats {
    std::uint64_t shape_calls = 0;  // HarfBuzz shaping calls, one per run
    std::uint64_t layouts_made = 0;
    std::uint64_t layouts_reused = 0;
    std::uint64_t atlas_builds = 0;  // the first build included
    std::size_t atlas_glyphs = 0;    // glyphs held by glyph id
    std::size_t cached_layouts = 0;
};

// Builds the atlas's texture from its fonts and rectangles: the toolkit's
// builder, unless a test stands in for it.
using AtlasBuilder = bool (*)(ImFontAtlas& atlas);
bool build_with_toolkit(ImFontAtlas& atlas);

class TextLayer {
public:
    // Registers `fonts` in `atlas` (the first becomes the default font),
    // selects the FreeType rasteriser and builds the atlas with `build`. Font
    // sizes are logical points; each face is rasterised at its size times
    // `scale` pixels, the window's content scale. On failure the atlas holds
    // what it held before, so that the toolkit's own font can stand in.
    [[nodiscard]] static platform::Result<std::unique_ptr<TextLayer>> create(
        ImFontAtlas& atlas, std::span<const FontKey> fonts, float scale = 1.0f,
        AtlasBuilder build = build_with_toolkit);
    ~TextLayer();
    TextLayer(const TextLayer&) = delete;
    TextLayer& operator=(const TextLayer&) = delete;

    // The toolkit font registered for a key or style; null when not registered.
    // Its metrics are there from the start; shaped text draws from the
    // layer's own glyphs.
    ImFont* font(FontKey key) const;
    ImFont* font(TextStyle style) const { return font(style_font(style)); }
    // The same for a widget that draws or measures its text itself (a text
    // field): any font gets the toolkit's own glyphs at the next
    // update_atlas() after it was first asked for here; the default font,
    // which the toolkit's other widgets draw with, also unasked, soon after
    // the first update (at the first with no glyph to build, or a few later).
    ImFont* field_font(FontKey key) const;
    std::optional<FontKey> key_of(const ImFont* font) const;

    // The shaped layout of `text`: broken at '\n' and, when `wrap_width` > 0,
    // wrapped at Thai word and other line-break opportunities to that width.
    // Reused from the cache when seen before; valid until update_atlas().
    // A font that is not the layer's is a caller's mistake (asserted); the
    // default font stands in.
    const TextLayout& layout(std::string_view text, FontKey key, float wrap_width = 0.0f);
    const TextLayout& layout(std::string_view text, const ImFont* font, float wrap_width = 0.0f);

    // Adds quads for the layout at `pos` (floored, as the toolkit places text),
    // each glyph at its rounded origin (in a font of the note sizes, at the
    // nearest quarter pixel), clipped to `clip` (min x, min y, max x,
    // max y). A layout with glyphs not yet in the atlas is left out this frame;
    // digits, Latin letters and the common signs come into a font soon after
    // its first text (at the first update with no glyph to build, or a few
    // later), so a text made of them in a font that has drawn before is
    // drawn from then on.
    void draw(ImDrawList& list, ImVec2 pos, ImU32 colour, const TextLayout& layout, const ImVec4& clip);

    // Between frames: puts the glyphs met and the fonts asked for since the
    // last call into the atlas and drops layouts unused for a while. True
    // when the atlas was rebuilt.
    bool update_atlas();
    bool has_pending_glyphs() const;  // glyphs or fonts wait for the atlas

    LayerStats stats() const;

    // The scale HarfBuzz shapes a face with in a font: 26.6 fixed-point
    // pixels per em, from the size FreeType (and so the toolkit) rasterises
    // the face at.
    int harfbuzz_scale(FontKey key, Face face) const;

    struct State;

private:
    explicit TextLayer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace text
