// The text layer: HarfBuzz shaping, FreeType glyphs in the toolkit's atlas,
// and the layouts the widgets draw.
//
// Index of this file:
// [SECTION] Records: faces, fonts, glyphs, the layout cache
// [SECTION] Atlas helpers: copying glyphs, putting a failed start back
// [SECTION] Line placement: greedy wrapping of one shaped line
// [SECTION] The layer's state
// [SECTION] Faces and fonts: loading, sizing, registering
// [SECTION] The atlas: rasterising and building
// [SECTION] Glyph slots and shaping
// [SECTION] Layouts
// [SECTION] The public interface

#include "draw/text/text_layer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "draw/text/itemize.h"
#include "draw/text/line_break.h"

namespace text {

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Records: faces, fonts, glyphs, the layout cache
//-----------------------------------------------------------------------------

constexpr std::size_t face_count = 4;

// A layout unused for this many frames is dropped from the cache.
constexpr std::uint64_t cache_frames = 600;

// Beside printable ASCII, the signs the hub's figures and labels carry.
// Updates the due work waits at most for one with no glyph to build.
constexpr std::uint64_t most_updates_due_work_waits = 8;

constexpr std::array<char32_t, 5> basic_signs{U'\u00B7', U'\u2026', U'\u2014', U'\u00D7', U'\u2212'};

// At the sizes of notes a letter's side bearings are a pixel or two, so a
// glyph put on the nearest whole pixel would close a word space or open a
// gap inside a word: such fonts' glyphs are rasterised at a few horizontal
// offsets within a pixel, each as it is first met, and a glyph drawn at the
// one nearest its position.
constexpr float largest_subpixel_points = 12.0f;
constexpr int subpixel_steps = 4;

std::size_t face_index(Face face) { return static_cast<std::size_t>(face); }

// The HarfBuzz face and the characters one embedded face covers.
struct FaceData {
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    hb_set_t* coverage = nullptr;
    std::vector<ImWchar> ranges;  // the covered code points as toolkit glyph ranges
    std::array<ImWchar, 3> first_range{};  // the first covered code point alone
};

// A face at one font's pixel size: FreeType rasterises it, HarfBuzz shapes it.
struct SizedFace {
    Face face = Face::Latin;
    FT_Face ft = nullptr;
    hb_font_t* hb = nullptr;
    int scale = 0;  // 26.6 pixels per em
};

// A font's digits, Latin letters and common signs in the layer's glyphs.
enum class Basics : std::uint8_t {
    None,  // no text drawn in the font yet
    Due,   // a text was: they come with the due work
    Held,  // in the layer's glyphs
};

// The toolkit rasterises a face's whole coverage for each font, which at
// start-up for every size would cost more than the first frame itself, and
// for every size a page uses would fill an atlas several times the glyphs
// shaped text needs. A font is registered with its first code point only, so
// that its metrics and pointer are there from the start, and gets its whole
// ranges once a text field asks for it; shaped text draws from the layer's
// own glyphs either way.
struct FontEntry {
    FontKey key;
    ImFont* imgui = nullptr;
    SizedFace latin;
    SizedFace thai;
    int latin_config = -1;  // the faces' entries in the atlas's font configs
    int thai_config = -1;
    float ascent = 0;  // whole pixels from the top of a line to its baseline
    int steps = 1;     // horizontal offsets within a pixel its glyphs are rasterised at
    bool rasterised = false;  // the toolkit's glyphs cover the faces' whole ranges
    bool wanted = false;      // asked for by a text field; rasterised at the next update
    Basics basics = Basics::None;

    SizedFace& sized(FaceSlot slot) { return slot == FaceSlot::Thai ? thai : latin; }
};

struct GlyphSlot {
    std::vector<unsigned char> pixels;  // coverage, row by row
    int width = 0;
    int height = 0;
    int left = 0;  // bitmap origin relative to the glyph origin, y up
    int top = 0;
    float shift = 0;  // the glyph origin's offset within its pixel, as rasterised
    int rect = -1;  // custom rectangle in the atlas
    ImVec2 uv0;
    ImVec2 uv1;
    bool ready = false;  // drawable: in the atlas, or nothing to draw
};

// A glyph as HarfBuzz returned it, in 26.6 pixels.
struct ShapedGlyph {
    Face face;
    std::uint32_t glyph_id;
    std::uint32_t cluster;  // byte offset into the line
    int advance;
    int x_offset;
    int y_offset;
};

struct CacheKey {
    std::string_view text;  // points into the entry's own copy
    std::uint8_t font;
    int wrap;

    bool operator==(const CacheKey&) const = default;
};

struct CacheKeyHash {
    std::size_t operator()(const CacheKey& key) const {
        const std::size_t h = std::hash<std::string_view>{}(key.text);
        return h ^ (static_cast<std::size_t>(key.font) * 0x9E3779B97F4A7C15u) ^
               (static_cast<std::size_t>(static_cast<unsigned>(key.wrap)) << 8);
    }
};

struct CacheEntry {
    std::string text;
    TextLayout layout;
    std::uint64_t last_used = 0;
};

float pixels(int fixed) { return static_cast<float>(fixed) / 64.0f; }

bool is_space(char c) { return c == ' ' || c == '\t'; }

//-----------------------------------------------------------------------------
// [SECTION] Atlas helpers: copying glyphs, putting a failed start back
//-----------------------------------------------------------------------------

void copy_glyph(const GlyphSlot& glyph, const ImFontAtlasCustomRect& rect, ImFontAtlas& atlas) {
    for (int row = 0; row < glyph.height; ++row) {
        const unsigned char* source = glyph.pixels.data() + static_cast<std::size_t>(row * glyph.width);
        const auto at = static_cast<std::size_t>((rect.Y + row) * atlas.TexWidth + rect.X);
        if (atlas.TexPixelsRGBA32) {
            for (int x = 0; x < glyph.width; ++x) {
                atlas.TexPixelsRGBA32[at + static_cast<std::size_t>(x)] = IM_COL32(255, 255, 255, source[x]);
            }
        } else {
            std::memcpy(atlas.TexPixelsAlpha8 + at, source, static_cast<std::size_t>(glyph.width));
        }
    }
}

// What the atlas held before the layer added to it. Should the layer fail to
// start, the atlas is put back so: the fonts it registered refer to glyph
// ranges the layer frees, and whoever builds the atlas next must not see them.
class AtlasRestore {
public:
    explicit AtlasRestore(ImFontAtlas& atlas)
        : atlas_(atlas),
          configs_(atlas.ConfigData.Size),
          fonts_(atlas.Fonts.Size),
          rects_(atlas.CustomRects.Size),
          mouse_cursors_(atlas.PackIdMouseCursors),
          lines_(atlas.PackIdLines),
          builder_(atlas.FontBuilderIO) {}
    ~AtlasRestore() {
        if (kept_) return;
        atlas_.ClearTexData();
        for (int i = fonts_; i < atlas_.Fonts.Size; ++i) IM_DELETE(atlas_.Fonts[i]);
        atlas_.Fonts.shrink(fonts_);
        for (int i = configs_; i < atlas_.ConfigData.Size; ++i) {
            ImFontConfig& config = atlas_.ConfigData[i];
            if (config.FontData && config.FontDataOwnedByAtlas) IM_FREE(config.FontData);  // the atlas made a copy
        }
        atlas_.ConfigData.shrink(configs_);
        atlas_.CustomRects.shrink(rects_);
        atlas_.PackIdMouseCursors = mouse_cursors_;
        atlas_.PackIdLines = lines_;
        atlas_.FontBuilderIO = builder_;
    }
    AtlasRestore(const AtlasRestore&) = delete;
    AtlasRestore& operator=(const AtlasRestore&) = delete;

    void keep() { kept_ = true; }

private:
    ImFontAtlas& atlas_;
    int configs_;
    int fonts_;
    int rects_;
    int mouse_cursors_;
    int lines_;
    const ImFontBuilderIO* builder_;
    bool kept_ = false;
};

//-----------------------------------------------------------------------------
// [SECTION] Line placement: greedy wrapping of one shaped line
//-----------------------------------------------------------------------------

// Places one shaped line into a layout, wrapped greedily at its break
// opportunities; a piece wider than the wrap width alone is cut between
// clusters. Trailing spaces neither count towards the width nor are drawn.
class LinePlacer {
public:
    LinePlacer(std::span<const ShapedGlyph> shaped, std::string_view line, float ascent, float line_height,
               TextLayout& out)
        : shaped_(shaped), line_(line), ascent_(ascent), line_height_(line_height), out_(out) {}

    // A wrap width of zero or less places the line unwrapped.
    void place(float wrap_width);

private:
    std::size_t glyph_at(std::uint32_t offset) const;
    std::size_t trimmed(std::size_t first, std::size_t last) const;
    bool fits(std::size_t first, std::size_t last) const;
    std::size_t cut_inside(std::size_t end) const;
    void put(std::size_t end);
    void emit(std::size_t first, std::size_t last) const;

    std::span<const ShapedGlyph> shaped_;
    std::string_view line_;
    float ascent_;
    float line_height_;
    TextLayout& out_;
    float wrap_width_ = 0.0f;
    std::vector<int> pen_;    // the pen before each glyph, and after the last
    std::size_t start_ = 0;   // the first glyph of the line being filled
    std::size_t fitted_ = 0;  // end of the longest piece known to fit, 0 for none
    bool first_line_ = true;
};

void LinePlacer::place(float wrap_width) {
    const std::size_t count = shaped_.size();
    if (wrap_width <= 0.0f) {
        emit(0, count);
        return;
    }
    wrap_width_ = wrap_width;
    pen_.assign(count + 1, 0);
    for (std::size_t i = 0; i < count; ++i) pen_[i + 1] = pen_[i] + shaped_[i].advance;
    const std::vector<std::uint32_t> breaks = line_break_offsets(line_);
    for (std::size_t b = 0; b < breaks.size();) {
        const std::size_t end = glyph_at(breaks[b]);
        if (end <= start_ || fits(start_, end)) {
            fitted_ = std::max(fitted_, end);
            ++b;
            continue;
        }
        if (fitted_ <= start_) fitted_ = cut_inside(end);
        put(fitted_);
    }
    // A line is counted only when it has something to draw, unless the text has nothing at all.
    if (first_line_ || trimmed(start_, count) > start_) put(count);
}

// The first glyph at or after a byte offset (clusters rise left to right).
std::size_t LinePlacer::glyph_at(std::uint32_t offset) const {
    return static_cast<std::size_t>(
        std::lower_bound(shaped_.begin(), shaped_.end(), offset,
                         [](const ShapedGlyph& g, std::uint32_t at) { return g.cluster < at; }) -
        shaped_.begin());
}

// `last` with the spaces before it taken off.
std::size_t LinePlacer::trimmed(std::size_t first, std::size_t last) const {
    while (last > first && is_space(line_[shaped_[last - 1].cluster])) --last;
    return last;
}

bool LinePlacer::fits(std::size_t first, std::size_t last) const {
    return pixels(pen_[trimmed(first, last)] - pen_[first]) <= wrap_width_;
}

// Where to cut a piece too wide for a line of its own: after as many whole
// clusters as fit, at least one.
std::size_t LinePlacer::cut_inside(std::size_t end) const {
    std::size_t fitted = start_ + 1;
    while (fitted < end && shaped_[fitted].cluster == shaped_[start_].cluster) ++fitted;
    for (std::size_t next = fitted; next < end;) {
        std::size_t cluster_end = next + 1;
        while (cluster_end < end && shaped_[cluster_end].cluster == shaped_[next].cluster) ++cluster_end;
        if (!fits(start_, cluster_end)) break;
        fitted = next = cluster_end;
    }
    return fitted;
}

// Puts the glyphs from the line's start up to `end` on a line of their own;
// the spaces after a wrap are swallowed, so that the next line starts with ink.
void LinePlacer::put(std::size_t end) {
    if (!first_line_) ++out_.lines;
    first_line_ = false;
    emit(start_, trimmed(start_, end));
    start_ = end;
    while (start_ < shaped_.size() && is_space(line_[shaped_[start_].cluster])) ++start_;
    fitted_ = std::max(fitted_, start_);
}

// The glyphs from `first` to `last` on the layout's last line.
void LinePlacer::emit(std::size_t first, std::size_t last) const {
    const float top = static_cast<float>(out_.lines - 1) * line_height_ + ascent_;
    int pen = 0;
    for (std::size_t i = first; i < last; ++i) {
        const ShapedGlyph& g = shaped_[i];
        // The slot waits for the position, which picks the glyph's offset within a pixel.
        out_.glyphs.push_back({g.face, g.glyph_id, 0, pixels(pen + g.x_offset), top - pixels(g.y_offset)});
        pen += g.advance;
    }
    out_.size.x = std::max(out_.size.x, pixels(pen));
}

}  // namespace

bool build_with_toolkit(ImFontAtlas& atlas) { return atlas.Build(); }

//-----------------------------------------------------------------------------
// [SECTION] The layer's state
//-----------------------------------------------------------------------------

struct TextLayer::State {
    ImFontAtlas* atlas = nullptr;
    AtlasBuilder build = build_with_toolkit;
    FT_Library freetype = nullptr;
    std::array<FaceData, face_count> faces;
    std::vector<FontEntry> fonts;
    hb_buffer_t* buffer = nullptr;

    std::vector<GlyphSlot> glyphs;
    std::unordered_map<std::uint64_t, std::uint32_t> glyph_slots;  // (font, face, glyph id) -> slot
    std::vector<std::uint32_t> pending;                            // slots waiting for the atlas

    std::unordered_map<CacheKey, std::unique_ptr<CacheEntry>, CacheKeyHash> cache;
    std::uint64_t frame = 0;
    std::optional<std::uint64_t> due_by;  // the update by which the due work is done at the latest
    LayerStats stats;

    std::vector<ShapedGlyph> shaped;  // scratch for one line
    std::vector<CodePoint> characters;

    ~State();

    platform::Status<platform::Error> load_faces();
    platform::Status<platform::Error> add_font(FontKey key, float scale);
    bool rasterise_wanted();
    void want_basics(std::size_t font);
    void take_due_work();
    void rasterise_basics(std::size_t font);
    platform::Status<platform::Error> size_face(SizedFace& sized, Face face, long height);
    bool build_atlas();

    std::size_t font_index(FontKey key) const;
    FontEntry* find_font(FontKey key);
    std::uint32_t glyph_slot(std::size_t font, const SizedFace& sized, std::uint32_t glyph_id, int step = 0);
    std::uint32_t placed_slot(std::size_t font, const PlacedGlyph& placed);
    void shape_line(std::size_t font, std::string_view line);
    TextLayout make_layout(std::size_t font, std::string_view text, float wrap_width);
};

TextLayer::State::~State() {
    for (FontEntry& entry : fonts) {
        for (SizedFace* sized : {&entry.latin, &entry.thai}) {
            hb_font_destroy(sized->hb);
            if (sized->ft) FT_Done_Face(sized->ft);
        }
    }
    for (FaceData& face : faces) {
        hb_set_destroy(face.coverage);
        hb_face_destroy(face.face);
        hb_blob_destroy(face.blob);
    }
    hb_buffer_destroy(buffer);
    if (freetype) FT_Done_FreeType(freetype);
}

//-----------------------------------------------------------------------------
// [SECTION] Faces and fonts: loading, sizing, registering
//-----------------------------------------------------------------------------

platform::Status<platform::Error> TextLayer::State::load_faces() {
    if (FT_Init_FreeType(&freetype) != 0) return platform::fail("FreeType could not be started");
    buffer = hb_buffer_create();
    for (std::size_t i = 0; i < face_count; ++i) {
        const std::span<const unsigned char> data = face_data(static_cast<Face>(i));
        FaceData& face = faces[i];
        face.blob = hb_blob_create(reinterpret_cast<const char*>(data.data()), static_cast<unsigned>(data.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        face.face = hb_face_create(face.blob, 0);
        face.coverage = hb_set_create();
        hb_face_collect_unicodes(face.face, face.coverage);
        if (hb_face_get_glyph_count(face.face) == 0 || hb_set_is_empty(face.coverage)) {
            return platform::fail("An embedded font face is damaged");
        }
        // The toolkit's glyph ranges: pairs of first and last code point, zero-ended.
        hb_codepoint_t first = HB_SET_VALUE_INVALID;
        hb_codepoint_t last = HB_SET_VALUE_INVALID;
        while (hb_set_next_range(face.coverage, &first, &last) && first <= 0xFFFF) {
            // Zero ends the list, so a face that maps U+0000 starts its ranges at U+0001.
            first = std::max<hb_codepoint_t>(first, 1);
            if (last < first) continue;
            face.ranges.push_back(static_cast<ImWchar>(first));
            face.ranges.push_back(static_cast<ImWchar>(std::min<hb_codepoint_t>(last, 0xFFFF)));
        }
        face.ranges.push_back(0);
        face.first_range = {face.ranges[0], face.ranges[0], 0};
    }
    return {};
}

// `height` in 26.6 pixels.
platform::Status<platform::Error> TextLayer::State::size_face(SizedFace& sized, Face face, long height) {
    const std::span<const unsigned char> data = face_data(face);
    sized.face = face;
    if (FT_New_Memory_Face(freetype, data.data(), static_cast<FT_Long>(data.size()), 0, &sized.ft) != 0) {
        sized.ft = nullptr;
        return platform::fail("An embedded font face is damaged");
    }
    // The toolkit's FreeType builder sizes a face so that ascent minus
    // descent is the font size; the same request gives the same scale.
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    request.height = height;
    if (FT_Request_Size(sized.ft, &request) != 0) return platform::fail("An embedded font face cannot be sized");
    const double per_em = static_cast<double>(sized.ft->units_per_EM) *
                          static_cast<double>(sized.ft->size->metrics.x_scale) / 65536.0;
    sized.scale = static_cast<int>(std::lround(per_em));
    sized.hb = hb_font_create(faces[face_index(face)].face);
    hb_font_set_scale(sized.hb, sized.scale, sized.scale);
    return {};
}

platform::Status<platform::Error> TextLayer::State::add_font(FontKey key, float scale) {
    // The size in 26.6 pixels, as FreeType takes it: a half point is a size of its own.
    const long height = std::lround(key.size * scale * 64.0f);
    if (!(key.size > 0.0f) || height < 32 || height > 512 * 64) return platform::fail("A font size is out of range");
    FontEntry entry;
    entry.key = key;
    const FamilyFaces family = family_faces(key.family);
    if (auto sized = size_face(entry.latin, family.latin, height); !sized) return sized;
    if (auto sized = size_face(entry.thai, family.thai, height); !sized) return sized;
    const float size = pixels(static_cast<int>(height));
    // As the toolkit places its own text: the Latin face's ascender, rounded up.
    entry.ascent = std::ceil(pixels(static_cast<int>(entry.latin.ft->size->metrics.ascender)));
    entry.steps = key.size <= largest_subpixel_points ? subpixel_steps : 1;

    for (const Face face : {family.latin, family.thai}) {
        const std::span<const unsigned char> data = face_data(face);
        ImFontConfig config;
        // The toolkit copies the bytes of a font it is not to own; one it owns
        // is taken as it is, and given back to the program at once below.
        config.FontDataOwnedByAtlas = true;
        config.MergeMode = face == family.thai;
        std::snprintf(config.Name, sizeof config.Name, "%s, %gpx", face_name(face), static_cast<double>(size));
        const FaceData& face_data_of = faces[face_index(face)];
        const int configs_before = atlas->ConfigData.Size;
        ImFont* font = atlas->AddFontFromMemoryTTF(
            const_cast<unsigned char*>(data.data()), static_cast<int>(data.size()), size, &config,
            face_data_of.first_range.data());
        // The embedded bytes are the program's: the atlas must never free them.
        if (atlas->ConfigData.Size > configs_before) atlas->ConfigData.back().FontDataOwnedByAtlas = false;
        if (!font) return platform::fail("A font could not be registered");
        (config.MergeMode ? entry.thai_config : entry.latin_config) = atlas->ConfigData.Size - 1;
        if (!config.MergeMode) entry.imgui = font;
    }
    fonts.push_back(std::move(entry));
    return {};
}

//-----------------------------------------------------------------------------
// [SECTION] The atlas: rasterising and building
//-----------------------------------------------------------------------------

// Gives the fonts asked for since the last build their whole ranges; true
// when there were any.
bool TextLayer::State::rasterise_wanted() {
    bool any = false;
    for (FontEntry& entry : fonts) {
        if (!entry.wanted) continue;
        const FamilyFaces family = family_faces(entry.key.family);
        atlas->ConfigData[entry.latin_config].GlyphRanges = faces[face_index(family.latin)].ranges.data();
        atlas->ConfigData[entry.thai_config].GlyphRanges = faces[face_index(family.thai)].ranges.data();
        entry.wanted = false;
        entry.rasterised = true;
        any = true;
    }
    return any;
}

// A text is drawn only once all its glyphs are in the atlas, a frame after
// they were first met. Digits, Latin letters and the common signs come into
// a font, in both faces (a figure in a Thai run is shaped with the Thai
// face), soon after its first text: a figure that changes while a download
// runs meets new digits all the time and would otherwise keep missing
// frames. Fonts no page has used yet cost nothing.
void TextLayer::State::want_basics(std::size_t font) {
    if (fonts[font].basics != Basics::None) return;
    fonts[font].basics = Basics::Due;
    if (!due_by) due_by = frame + most_updates_due_work_waits;
}

// The due work (fonts' basics, and the toolkit's own glyphs of the default
// font, which only the toolkit's own widgets draw with) waits for an update
// with no glyph to build, so that the first frame of a page pays only for
// the glyphs it shows; and for a few updates at most, so that text that keeps
// meeting new glyphs does not hold it back for good.
void TextLayer::State::take_due_work() {
    if (!due_by || (!pending.empty() && frame < *due_by)) return;
    due_by.reset();
    FontEntry& default_font = fonts.front();
    default_font.wanted = default_font.wanted || !default_font.rasterised;
    for (std::size_t font = 0; font < fonts.size(); ++font) {
        if (fonts[font].basics == Basics::Due) rasterise_basics(font);
    }
}

void TextLayer::State::rasterise_basics(std::size_t font) {
    fonts[font].basics = Basics::Held;
    for (const SizedFace* sized : {&fonts[font].latin, &fonts[font].thai}) {
        const auto add = [&](char32_t c) {
            hb_codepoint_t glyph = 0;
            if (!hb_font_get_nominal_glyph(sized->hb, c, &glyph)) return;
            for (int step = 0; step < fonts[font].steps; ++step) glyph_slot(font, *sized, glyph, step);
        };
        for (char32_t c = U' '; c <= U'~'; ++c) add(c);
        for (const char32_t c : basic_signs) add(c);
    }
}

bool TextLayer::State::build_atlas() {
    for (const std::uint32_t slot : pending) {
        GlyphSlot& glyph = glyphs[slot];
        glyph.rect = atlas->AddCustomRectRegular(glyph.width, glyph.height);
    }
    pending.clear();
    if (!build(*atlas)) return false;
    // The builder leaves the pixels in one of its two formats; fill that one.
    if (!atlas->TexPixelsAlpha8 && !atlas->TexPixelsRGBA32) return false;
    for (GlyphSlot& glyph : glyphs) {
        if (glyph.rect < 0) continue;
        const ImFontAtlasCustomRect* rect = atlas->GetCustomRectByIndex(glyph.rect);
        if (!rect->IsPacked()) return false;
        copy_glyph(glyph, *rect, *atlas);
        atlas->CalcCustomRectUV(rect, &glyph.uv0, &glyph.uv1);
        glyph.ready = true;
    }
    ++stats.atlas_builds;
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Glyph slots and shaping
//-----------------------------------------------------------------------------

std::size_t TextLayer::State::font_index(FontKey key) const {
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        if (fonts[i].key == key) return i;
    }
    assert(false && "text drawn in a font the text layer did not register");
    return 0;
}

FontEntry* TextLayer::State::find_font(FontKey key) {
    for (FontEntry& entry : fonts) {
        if (entry.key == key) return &entry;
    }
    return nullptr;
}

// The glyph rasterised with its origin `step` steps into its pixel.
std::uint32_t TextLayer::State::glyph_slot(std::size_t font, const SizedFace& sized, std::uint32_t glyph_id,
                                           int step) {
    const std::uint64_t key = static_cast<std::uint64_t>(font) << 40 | static_cast<std::uint64_t>(step) << 36 |
                              static_cast<std::uint64_t>(face_index(sized.face)) << 32 | glyph_id;
    if (const auto found = glyph_slots.find(key); found != glyph_slots.end()) return found->second;

    GlyphSlot glyph;
    const int shift = step * 64 / fonts[font].steps;  // 26.6
    glyph.shift = pixels(shift);
    // Unhinted, so that the outline keeps HarfBuzz's proportions.
    FT_GlyphSlot loaded = sized.ft->glyph;
    const bool outline = FT_Load_Glyph(sized.ft, glyph_id, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0;
    if (outline && loaded->format == FT_GLYPH_FORMAT_OUTLINE) FT_Outline_Translate(&loaded->outline, shift, 0);
    if (outline && FT_Render_Glyph(loaded, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_Bitmap& bitmap = loaded->bitmap;
        glyph.width = static_cast<int>(bitmap.width);
        glyph.height = static_cast<int>(bitmap.rows);
        glyph.left = loaded->bitmap_left;
        glyph.top = loaded->bitmap_top;
        glyph.pixels.resize(static_cast<std::size_t>(glyph.width) * static_cast<std::size_t>(glyph.height));
        for (int row = 0; row < glyph.height; ++row) {
            std::memcpy(glyph.pixels.data() + static_cast<std::size_t>(row * glyph.width),
                        bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch,
                        static_cast<std::size_t>(glyph.width));
        }
    }
    const auto slot = static_cast<std::uint32_t>(glyphs.size());
    glyph.ready = glyph.width == 0 || glyph.height == 0;  // a space, or a glyph FreeType could not draw
    if (!glyph.ready) pending.push_back(slot);
    glyphs.push_back(std::move(glyph));
    glyph_slots.emplace(key, slot);
    return slot;
}

// A placed glyph's slot: in a font rasterised at offsets within a pixel, the
// one nearest its position.
std::uint32_t TextLayer::State::placed_slot(std::size_t font, const PlacedGlyph& placed) {
    const FontEntry& entry = fonts[font];
    const int steps = entry.steps;
    const long nearest = std::lround(placed.x * static_cast<float>(steps));
    const auto step = static_cast<int>((nearest % steps + steps) % steps);
    return glyph_slot(font, placed.face == entry.latin.face ? entry.latin : entry.thai, placed.glyph_id, step);
}

void TextLayer::State::shape_line(std::size_t font, std::string_view line) {
    shaped.clear();
    if (line.empty()) return;
    FontEntry& entry = fonts[font];
    const auto length = static_cast<int>(line.size());

    // HarfBuzz decodes the UTF-8 (ill-formed bytes become U+FFFD) with byte offsets as clusters.
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf8(buffer, line.data(), length, 0, length);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    characters.clear();
    for (unsigned i = 0; i < count; ++i) characters.push_back({infos[i].codepoint, infos[i].cluster});

    const FamilyFaces family = family_faces(entry.key.family);
    const Coverage coverage = [&](FaceSlot slot, char32_t c) {
        return hb_set_has(faces[face_index(slot == FaceSlot::Thai ? family.thai : family.latin)].coverage, c) != 0;
    };
    for (const Run& run : itemize(characters, static_cast<std::uint32_t>(line.size()), coverage)) {
        SizedFace& sized = entry.sized(run.face);
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf8(buffer, line.data(), length, run.begin, static_cast<int>(run.end - run.begin));
        // The line is a whole text: a mark it begins with gets a dotted circle to sit on.
        unsigned flags = HB_BUFFER_FLAG_DEFAULT;
        if (run.begin == 0) flags |= HB_BUFFER_FLAG_BOT;
        if (run.end == line.size()) flags |= HB_BUFFER_FLAG_EOT;
        hb_buffer_set_flags(buffer, static_cast<hb_buffer_flags_t>(flags));
        hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
        hb_buffer_set_language(buffer, hb_language_from_string(run.face == FaceSlot::Thai ? "th" : "en", -1));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(sized.hb, buffer, nullptr, 0);
        ++stats.shape_calls;

        unsigned shaped_count = 0;
        const hb_glyph_info_t* glyph_infos = hb_buffer_get_glyph_infos(buffer, &shaped_count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &shaped_count);
        for (unsigned i = 0; i < shaped_count; ++i) {
            shaped.push_back({sized.face, glyph_infos[i].codepoint, glyph_infos[i].cluster, positions[i].x_advance,
                              positions[i].x_offset, positions[i].y_offset});
        }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Layouts
//-----------------------------------------------------------------------------

TextLayout TextLayer::State::make_layout(std::size_t font, std::string_view text, float wrap_width) {
    const ImFont& imgui = *fonts[font].imgui;
    TextLayout layout;
    layout.lines = 1;
    for (std::size_t at = 0;;) {
        const std::size_t newline = text.find('\n', at);
        const std::string_view line = text.substr(at, newline == std::string_view::npos ? text.size() - at
                                                                                       : newline - at);
        shape_line(font, line);
        LinePlacer(shaped, line, fonts[font].ascent, imgui.FontSize, layout).place(wrap_width);
        // A final '\n' ends the last line rather than starting an empty one.
        if (newline == std::string_view::npos || newline + 1 == text.size()) break;
        ++layout.lines;
        at = newline + 1;
    }
    for (PlacedGlyph& placed : layout.glyphs) placed.slot = placed_slot(font, placed);
    // Whole pixels, rounded up the way the toolkit measures its own text; its
    // lines are a font size apart, and a text of half-pixel lines is as tall
    // as the whole pixels they cover, so that items below start on a pixel.
    layout.size.x = std::floor(layout.size.x + 0.95f);
    layout.size.y = std::ceil(static_cast<float>(layout.lines) * imgui.FontSize);
    return layout;
}

//-----------------------------------------------------------------------------
// [SECTION] The public interface
//-----------------------------------------------------------------------------

TextLayer::TextLayer(std::unique_ptr<State> state) : state_(std::move(state)) {}
TextLayer::~TextLayer() = default;

platform::Result<std::unique_ptr<TextLayer>> TextLayer::create(ImFontAtlas& atlas, std::span<const FontKey> fonts,
                                                               float scale, AtlasBuilder build) {
    if (fonts.empty()) return platform::fail("No fonts were asked for");
    if (!(scale > 0.0f)) return platform::fail("A font size is out of range");
    auto state = std::make_unique<State>();
    state->atlas = &atlas;
    state->build = build;
    AtlasRestore restore(atlas);  // on any failure below, before the state's glyph ranges are freed
    if (auto loaded = state->load_faces(); !loaded) return loaded.failure();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    for (const FontKey key : fonts) {
        if (auto added = state->add_font(key, scale); !added) return added.failure();
    }
    // The first is the default font, which the toolkit draws its own texts
    // with: it gets the toolkit's glyphs with the due work, so that this
    // build only measures.
    state->want_basics(0);
    if (!state->build_atlas()) return platform::fail("The font atlas could not be built");
    restore.keep();
    return std::unique_ptr<TextLayer>(new TextLayer(std::move(state)));
}

ImFont* TextLayer::font(FontKey key) const {
    const FontEntry* entry = state_->find_font(key);
    return entry ? entry->imgui : nullptr;
}

ImFont* TextLayer::field_font(FontKey key) const {
    FontEntry* entry = state_->find_font(key);
    if (entry == nullptr) return nullptr;
    entry->wanted = entry->wanted || !entry->rasterised;
    return entry->imgui;
}

std::optional<FontKey> TextLayer::key_of(const ImFont* font) const {
    for (const FontEntry& entry : state_->fonts) {
        if (entry.imgui == font) return entry.key;
    }
    return std::nullopt;
}

const TextLayout& TextLayer::layout(std::string_view text, const ImFont* font, float wrap_width) {
    const std::optional<FontKey> key = key_of(font);
    assert(key && "text drawn in a font the text layer did not register");
    return layout(text, key ? *key : state_->fonts.front().key, wrap_width);
}

const TextLayout& TextLayer::layout(std::string_view text, FontKey key, float wrap_width) {
    State& s = *state_;
    const std::size_t font = s.font_index(key);
    const int wrap = wrap_width > 0.0f ? std::max(1, static_cast<int>(wrap_width)) : 0;
    const CacheKey lookup{text, static_cast<std::uint8_t>(font), wrap};
    if (const auto found = s.cache.find(lookup); found != s.cache.end()) {
        ++s.stats.layouts_reused;
        found->second->last_used = s.frame;
        return found->second->layout;
    }
    s.want_basics(font);
    auto entry = std::make_unique<CacheEntry>();
    entry->text = std::string(text);
    entry->layout = s.make_layout(font, entry->text, static_cast<float>(wrap));
    entry->last_used = s.frame;
    ++s.stats.layouts_made;
    const CacheKey owned{entry->text, lookup.font, wrap};
    return s.cache.emplace(owned, std::move(entry)).first->second->layout;
}

void TextLayer::draw(ImDrawList& list, ImVec2 pos, ImU32 colour, const TextLayout& layout, const ImVec4& clip) {
    if ((colour & IM_COL32_A_MASK) == 0) return;
    const std::vector<GlyphSlot>& glyphs = state_->glyphs;
    std::size_t quads = 0;
    for (const PlacedGlyph& placed : layout.glyphs) {
        const GlyphSlot& glyph = glyphs[placed.slot];
        if (!glyph.ready) return;  // drawn once its glyphs are in the atlas, after update_atlas()
        if (glyph.rect >= 0) ++quads;
    }
    if (quads == 0) return;

    const float origin_x = std::floor(pos.x);
    const float origin_y = std::floor(pos.y);
    list.PushTextureID(state_->atlas->TexID);
    list.PrimReserve(static_cast<int>(quads * 6), static_cast<int>(quads * 4));
    std::size_t used = 0;
    for (const PlacedGlyph& placed : layout.glyphs) {
        const GlyphSlot& glyph = glyphs[placed.slot];
        if (glyph.rect < 0) continue;
        // The pixel whose offset the glyph was rasterised at is the one nearest its position.
        float x0 = origin_x + std::round(placed.x - glyph.shift) + static_cast<float>(glyph.left);
        float y0 = origin_y + std::round(placed.y) - static_cast<float>(glyph.top);
        float x1 = x0 + static_cast<float>(glyph.width);
        float y1 = y0 + static_cast<float>(glyph.height);
        if (x0 >= clip.z || y0 >= clip.w || x1 <= clip.x || y1 <= clip.y) continue;
        ImVec2 uv0 = glyph.uv0;
        ImVec2 uv1 = glyph.uv1;
        // A glyph across the clip edge is cut, its texture coordinates with it.
        const float u_per_x = (uv1.x - uv0.x) / (x1 - x0);
        const float v_per_y = (uv1.y - uv0.y) / (y1 - y0);
        if (x0 < clip.x) uv0.x += (clip.x - x0) * u_per_x, x0 = clip.x;
        if (y0 < clip.y) uv0.y += (clip.y - y0) * v_per_y, y0 = clip.y;
        if (x1 > clip.z) uv1.x -= (x1 - clip.z) * u_per_x, x1 = clip.z;
        if (y1 > clip.w) uv1.y -= (y1 - clip.w) * v_per_y, y1 = clip.w;
        list.PrimRectUV(ImVec2(x0, y0), ImVec2(x1, y1), uv0, uv1, colour);
        ++used;
    }
    list.PrimUnreserve(static_cast<int>((quads - used) * 6), static_cast<int>((quads - used) * 4));
    list.PopTextureID();
}

bool TextLayer::update_atlas() {
    State& s = *state_;
    ++s.frame;
    if (s.frame % cache_frames == 0) {
        std::erase_if(s.cache, [&](const auto& item) { return item.second->last_used + cache_frames < s.frame; });
    }
    s.take_due_work();
    const bool fonts_wanted = s.rasterise_wanted();
    if (s.pending.empty() && !fonts_wanted) return false;
    const bool built = s.build_atlas();
    assert(built && "the font atlas could not be rebuilt");
    return built;
}

bool TextLayer::has_pending_glyphs() const {
    return !state_->pending.empty() ||
           std::any_of(state_->fonts.begin(), state_->fonts.end(), [](const FontEntry& entry) { return entry.wanted; });
}

LayerStats TextLayer::stats() const {
    LayerStats stats = state_->stats;
    stats.atlas_glyphs = state_->glyphs.size();
    stats.cached_layouts = state_->cache.size();
    return stats;
}

int TextLayer::harfbuzz_scale(FontKey key, Face face) const {
    for (const FontEntry& entry : state_->fonts) {
        if (entry.key != key) continue;
        if (entry.latin.face == face) return entry.latin.scale;
        if (entry.thai.face == face) return entry.thai.scale;
    }
    return 0;
}

}  // namespace text
