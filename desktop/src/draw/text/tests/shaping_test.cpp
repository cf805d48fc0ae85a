// The layer's glyphs against hb-shape's, and its itemisation, wrapping,
// cache and atlas growth.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <gtest/gtest.h>
#include <hb.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "draw/text/font_set.h"
#include "draw/text/itemize.h"
#include "draw/text/line_break.h"
#include "draw/text/text_layer.h"
#include "hard_thai.h"
#include "hb_tools.h"
#include "result_checks.h"

namespace {

using text::Face;
using text::FontKey;
using text::PlacedGlyph;
using text::TextLayer;

struct Fixture {
    ImFontAtlas atlas;
    std::unique_ptr<TextLayer> layer;

    Fixture() {
        auto created = TextLayer::create(atlas, text::hub_fonts);
        if (created) layer = std::move(*created);
    }
};

int fixed(float pixels) { return static_cast<int>(std::lround(pixels * 64.0f)); }

// An embedded face sized as the toolkit sizes a font: ascent minus descent
// is `pixels` tall.
struct SizedFreeType {
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    SizedFreeType(Face which, float pixels) {
        FT_Init_FreeType(&library);
        const auto data = text::face_data(which);
        FT_New_Memory_Face(library, data.data(), static_cast<FT_Long>(data.size()), 0, &face);
        FT_Size_RequestRec request{};
        request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
        request.height = std::lround(pixels * 64.0f);
        FT_Request_Size(face, &request);
    }
    ~SizedFreeType() {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    SizedFreeType(const SizedFreeType&) = delete;
    SizedFreeType& operator=(const SizedFreeType&) = delete;

    // Whole pixels above the baseline, as the toolkit places its own text.
    float ascent() const { return std::ceil(static_cast<float>(face->size->metrics.ascender) / 64.0f); }
};

std::set<std::uint32_t> mapped_glyphs(Face face) {
    const auto data = text::face_data(face);
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(data.data()), static_cast<unsigned>(data.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* hb_face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(hb_face);
    hb_set_t* characters = hb_set_create();
    hb_face_collect_unicodes(hb_face, characters);
    std::set<std::uint32_t> glyphs;
    for (hb_codepoint_t c = HB_SET_VALUE_INVALID; hb_set_next(characters, &c);) {
        hb_codepoint_t glyph = 0;
        if (hb_font_get_nominal_glyph(font, c, &glyph)) glyphs.insert(glyph);
    }
    hb_set_destroy(characters);
    hb_font_destroy(font);
    hb_face_destroy(hb_face);
    hb_blob_destroy(blob);
    return glyphs;
}

struct ReferenceRun {
    text::FaceSlot face;
    std::string text;
};

struct ReferenceLabel {
    std::string text;
    std::vector<ReferenceRun> runs;  // each shaped by hb-shape on its own
};

// The hard Thai strings, then labels that mix scripts, signs and marks.
std::vector<ReferenceLabel> reference_labels() {
    using text::FaceSlot;
    std::vector<ReferenceLabel> labels;
    for (const text_test::HardString& hard : text_test::hard_thai()) {
        ReferenceLabel& label = labels.emplace_back(ReferenceLabel{hard.text, {}});
        for (std::size_t run = 0; run < hard.runs.size(); ++run) {
            label.runs.push_back({run % 2 == 0 ? FaceSlot::Thai : FaceSlot::Latin, hard.runs[run]});
        }
    }
    const std::vector<ReferenceLabel> mixed{
        // Digits and signs between the baht sign (which only the Thai face has) and a Thai word.
        {"Kelto ฿50/เดือน", {{FaceSlot::Latin, "Kelto "}, {FaceSlot::Thai, "฿50/เดือน"}}},
        // The closing bracket in the face of the opening one.
        {"ติดตั้ง (Kelto 2.4)", {{FaceSlot::Thai, "ติดตั้ง ("}, {FaceSlot::Latin, "Kelto 2.4"}, {FaceSlot::Thai, ")"}}},
        // An accent typed apart (as a decomposed file name) composes with its letter in the Latin face.
        {"Cafe\u0301 ไทย", {{FaceSlot::Latin, "Cafe\u0301 "}, {FaceSlot::Thai, "ไทย"}}},
        // A mark the text begins with sits on a dotted circle.
        {"่ที่นี่", {{FaceSlot::Thai, "่ที่นี่"}}},
    };
    labels.insert(labels.end(), mixed.begin(), mixed.end());
    return labels;
}

TEST(Shaping, LabelsMatchHbShapeGlyphForGlyph) {
    Fixture fixture;
    ASSERT_TRUE(fixture.layer);
    text_test::FaceFiles faces;
    ASSERT_TRUE(faces.ready());
    bool unmapped_seen = false;

    for (const FontKey key : {text::style_font(text::TextStyle::Body), text::style_font(text::TextStyle::Heading),
                              FontKey{text::Family::Proportional, 14.5f}}) {
        const text::FamilyFaces family = text::family_faces(key.family);
        const int baseline = fixed(SizedFreeType(family.latin, key.size).ascent());
        // At a whole size, the toolkit's own text sits on the same baseline.
        if (key.size == std::floor(key.size)) {
            EXPECT_EQ(fixed(fixture.layer->font(key)->Ascent), baseline);
        }
        const std::set<std::uint32_t> mapped = mapped_glyphs(family.thai);
        for (const ReferenceLabel& label : reference_labels()) {
            SCOPED_TRACE(label.text + " at " + std::to_string(key.size));
            std::vector<text_test::ReferenceGlyph> expected;
            int pen = 0;
            for (std::size_t run = 0; run < label.runs.size(); ++run) {
                const Face face = label.runs[run].face == text::FaceSlot::Thai ? family.thai : family.latin;
                const int scale = fixture.layer->harfbuzz_scale(key, face);
                ASSERT_GT(scale, 0);
                const text_test::RunEdges edges{run == 0, run + 1 == label.runs.size()};
                const auto glyphs = text_test::hb_shape(faces, face, scale, label.runs[run].text, pen, edges);
                expected.insert(expected.end(), glyphs.begin(), glyphs.end());
            }

            const text::TextLayout& layout = fixture.layer->layout(label.text, key);
            EXPECT_EQ(layout.glyphs.size(), expected.size());
            if (layout.glyphs.size() != expected.size()) continue;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const PlacedGlyph& placed = layout.glyphs[i];
                EXPECT_EQ(placed.face, expected[i].face) << "glyph " << i;
                EXPECT_EQ(placed.glyph_id, expected[i].glyph_id) << "glyph " << i;
                EXPECT_EQ(fixed(placed.x), expected[i].x) << "glyph " << i;
                EXPECT_EQ(fixed(placed.y), baseline + expected[i].y) << "glyph " << i;
                if (text_test::is_thai_face(placed.face) && !mapped.contains(placed.glyph_id)) unmapped_seen = true;
            }
            EXPECT_EQ(layout.size.x, std::floor(static_cast<float>(pen) / 64.0f + 0.95f));
            EXPECT_EQ(layout.size.y, std::ceil(key.size));
        }
    }
    // Shaping reached glyphs no character maps to, such as the small tone marks.
    EXPECT_TRUE(unmapped_seen);
}

// A font's faces at its size times the content scale, to a 64th of a pixel:
// half points are sizes of their own, and so are half pixels.
TEST(Shaping, FacesAreSizedAtTheFontSizeTimesTheContentScale) {
    struct Case {
        FontKey key;
        float scale;
    };
    const std::vector<Case> cases{
        {text::style_font(text::TextStyle::Body), 1.0f},  {{text::Family::Proportional, 12.5f}, 1.0f},
        {{text::Family::Proportional, 14.5f}, 1.0f},      {{text::Family::Proportional, 11.5f}, 1.0f},
        {{text::Family::Proportional, 11.5f}, 1.5f},      {{text::Family::Display, 13}, 1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key.size) + " pt at " + std::to_string(c.scale));
        ImFontAtlas atlas;
        auto created = TextLayer::create(atlas, text::hub_fonts, c.scale);
        ASSERT_TRUE(succeeded(created));
        TextLayer& layer = **created;
        const float pixels = c.key.size * c.scale;
        const text::FamilyFaces family = text::family_faces(c.key.family);
        for (const Face face : {family.latin, family.thai}) {
            // The toolkit's sizing: ascent minus descent is the font size.
            const SizedFreeType sized(face, pixels);
            const double per_em = pixels * sized.face->units_per_EM / (sized.face->ascender - sized.face->descender);
            EXPECT_NEAR(layer.harfbuzz_scale(c.key, face) / 64.0, per_em, 1.0 / 64);
        }
        const Face other = c.key.family == text::Family::Display ? Face::Thai : Face::ThaiDisplay;
        EXPECT_EQ(layer.harfbuzz_scale(c.key, other), 0) << "not in the family";
        EXPECT_EQ(layer.font(c.key)->FontSize, pixels);
        const text::TextLayout& layout = layer.layout("Hก", c.key);
        EXPECT_EQ(layout.size.y, std::ceil(pixels)) << "whole pixels tall";
        ASSERT_FALSE(layout.glyphs.empty());
        EXPECT_EQ(layout.glyphs[0].y, SizedFreeType(family.latin, pixels).ascent()) << "the baseline";
    }
}

TEST(Itemize, RunsFollowScriptAndCoverage) {
    // Latin covers ASCII; Thai covers the Thai block, the space, digits, a
    // few signs and the combining accents.
    const text::Coverage coverage = [](text::FaceSlot slot, char32_t c) {
        if (slot == text::FaceSlot::Latin) return c < 0x80;
        return (c >= 0x0E00 && c <= 0x0E7F) || (c >= '0' && c <= '9') || (c >= 0x0300 && c <= 0x036F) ||
               std::u32string_view(U" %/[]").find(c) != std::u32string_view::npos;
    };
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, text::FaceSlot>> runs;
    };
    using text::FaceSlot;
    const std::vector<Case> cases{
        {"Savoli Hub", {{"Savoli Hub", FaceSlot::Latin}}},
        {"ปั้น ฟ้า 2", {{"ปั้น ฟ้า 2", FaceSlot::Thai}}},
        {"ติดตั้ง Kelto 2.4 แล้ว", {{"ติดตั้ง ", FaceSlot::Thai}, {"Kelto 2.4 ", FaceSlot::Latin}, {"แล้ว", FaceSlot::Thai}}},
        // Punctuation the Thai face lacks falls back to Latin; a leading one joins what follows when it can.
        {"(ไทย)", {{"(", FaceSlot::Latin}, {"ไทย", FaceSlot::Thai}, {")", FaceSlot::Latin}}},
        {" 1ไทย", {{" 1ไทย", FaceSlot::Thai}}},
        // No face has it: the Latin face draws its missing-glyph box.
        {"中", {{"中", FaceSlot::Latin}}},
        // Neutrals between two runs of one face join them, whichever letter came last.
        {"Kelto ฿50/เดือน 20%", {{"Kelto ", FaceSlot::Latin}, {"฿50/เดือน 20%", FaceSlot::Thai}}},
        {"ไทย 中 50 ไทย", {{"ไทย ", FaceSlot::Thai}, {"中", FaceSlot::Latin}, {" 50 ไทย", FaceSlot::Thai}}},
        // Brackets pair: the closing one ends in the face the opening one began in.
        {"ไทย [Kelto]", {{"ไทย [", FaceSlot::Thai}, {"Kelto", FaceSlot::Latin}, {"]", FaceSlot::Thai}}},
        {"[ไทย [Kelto]] 5", {{"[ไทย [", FaceSlot::Thai}, {"Kelto", FaceSlot::Latin}, {"]] 5", FaceSlot::Thai}}},
        // A combining accent stays with its base letter, whether or not that face has the accent alone.
        {"Cafe\u0301 ไทย", {{"Cafe\u0301 ", FaceSlot::Latin}, {"ไทย", FaceSlot::Thai}}},
        {"ไทe\u0301", {{"ไท", FaceSlot::Thai}, {"e\u0301", FaceSlot::Latin}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        hb_buffer_t* buffer = hb_buffer_create();
        hb_buffer_add_utf8(buffer, c.text.data(), static_cast<int>(c.text.size()), 0, -1);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        std::vector<text::CodePoint> characters;
        for (unsigned i = 0; i < count; ++i) characters.push_back({infos[i].codepoint, infos[i].cluster});
        hb_buffer_destroy(buffer);

        const auto runs = text::itemize(characters, static_cast<std::uint32_t>(c.text.size()), coverage);
        EXPECT_EQ(runs.size(), c.runs.size());
        if (runs.size() != c.runs.size()) continue;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(c.text.substr(runs[i].begin, runs[i].end - runs[i].begin), c.runs[i].first);
            EXPECT_EQ(runs[i].face, c.runs[i].second);
        }
    }
}

TEST(Wrapping, LinesFitTheWidthAndKeepEveryGlyph) {
    Fixture fixture;
    ASSERT_TRUE(fixture.layer);
    const FontKey body = text::style_font(text::TextStyle::Body);
    const std::string paragraph = "ติดตั้งฟอนต์ไม่สำเร็จหรือยกเลิกแล้ว กรุณาลองใหม่ ผู้ใช้ที่ลงชื่อเข้าใช้";
    const text::TextLayout& whole = fixture.layer->layout(paragraph, body);
    const std::vector<PlacedGlyph> unwrapped = whole.glyphs;
    const float whole_width = whole.size.x;

    for (const float width : {60.0f, 120.0f, 200.0f}) {
        SCOPED_TRACE(width);
        const text::TextLayout& wrapped = fixture.layer->layout(paragraph, body, width);
        EXPECT_GT(wrapped.lines, 1);
        EXPECT_LE(wrapped.size.x, width);
        EXPECT_EQ(wrapped.size.y, static_cast<float>(wrapped.lines) * body.size);
        // The same glyphs in the same order, less the spaces a break swallowed.
        std::vector<std::uint32_t> kept;
        for (const PlacedGlyph& g : wrapped.glyphs) kept.push_back(g.glyph_id);
        std::size_t next = 0;
        for (const PlacedGlyph& g : unwrapped) {
            if (next < kept.size() && kept[next] == g.glyph_id) ++next;
        }
        EXPECT_EQ(next, kept.size());
        EXPECT_GE(kept.size() + 2, unwrapped.size());
    }
    EXPECT_EQ(fixture.layer->layout(paragraph, body, whole_width + 10.0f).lines, 1);
    EXPECT_EQ(fixture.layer->layout("ก\nข\n", body).lines, 2);
}

TEST(Wrapping, AWordWiderThanTheWidthIsCutBetweenClusters) {
    Fixture fixture;
    ASSERT_TRUE(fixture.layer);
    const FontKey body = text::style_font(text::TextStyle::Body);
    struct Case {
        std::string text;
        float width;
        int min_lines;
        int max_lines;
    };
    // ติดตั้ง is four clusters: ติ ด ตั้ ง. A line that began with a mark would
    // put it left of the line's edge, since marks hang back over their base.
    const std::vector<Case> cases{
        {"ติดตั้ง", 12.0f, 2, 4},
        // Narrower than any cluster: one cluster a line, and no empty line after the last.
        {"ติดตั้ง", 1.0f, 4, 4},
        {"ก ข ", 1.0f, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " at " + std::to_string(c.width));
        const text::TextLayout& layout = fixture.layer->layout(c.text, body, c.width);
        EXPECT_GE(layout.lines, c.min_lines);
        EXPECT_LE(layout.lines, c.max_lines);
        EXPECT_EQ(layout.size.y, static_cast<float>(layout.lines) * body.size);
        // Every line counted is drawn, and none starts left of the edge.
        std::map<int, float> leftmost;
        for (const PlacedGlyph& g : layout.glyphs) {
            const int line = static_cast<int>(std::floor(g.y / body.size));
            auto [it, inserted] = leftmost.emplace(line, g.x);
            if (!inserted) it->second = std::min(it->second, g.x);
        }
        EXPECT_EQ(leftmost.size(), static_cast<std::size_t>(layout.lines));
        for (const auto& [line, x] : leftmost) EXPECT_GE(x, 0.0f) << "line " << line;
    }
}

struct DrawList {
    ImDrawListSharedData shared;
    ImDrawList list{&shared};

    explicit DrawList(const ImFontAtlas& atlas) {
        shared.TexUvWhitePixel = atlas.TexUvWhitePixel;
        list._ResetForNewFrame();
        list.PushClipRect(ImVec2(0, 0), ImVec2(4096, 4096));
        list.PushTextureID(atlas.TexID);
    }
};

struct Bitmap {
    int left = 0;
    int top = 0;
    int width = 0;
    int rows = 0;
    double ink_x = 0;  // the middle of the ink's coverage, from the glyph origin
};

// FreeType's own placement of a glyph at a toolkit font size, its origin
// `shift` (26.6) to the right of a pixel's edge.
Bitmap freetype_bitmap(Face face, float size, std::uint32_t glyph_id, int shift = 0) {
    const SizedFreeType sized(face, size);
    FT_Face ft = sized.face;
    FT_Load_Glyph(ft, glyph_id, FT_LOAD_NO_HINTING);
    FT_Outline_Translate(&ft->glyph->outline, shift, 0);
    FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL);
    const FT_Bitmap& rendered = ft->glyph->bitmap;
    Bitmap bitmap{ft->glyph->bitmap_left, ft->glyph->bitmap_top, static_cast<int>(rendered.width),
                  static_cast<int>(rendered.rows)};
    double moment = 0;
    double total = 0;
    for (unsigned row = 0; row < rendered.rows; ++row) {
        for (unsigned column = 0; column < rendered.width; ++column) {
            const double a = rendered.buffer[static_cast<int>(row) * rendered.pitch + static_cast<int>(column)];
            moment += (column + 0.5) * a;
            total += a;
        }
    }
    if (total > 0) bitmap.ink_x = bitmap.left + moment / total - shift / 64.0;
    return bitmap;
}

// The atlas pixels under a drawn quad.
std::vector<unsigned char> quad_pixels(ImFontAtlas& atlas, const ImDrawVert* corners) {
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    const int x0 = static_cast<int>(std::lround(corners[0].uv.x * static_cast<float>(width)));
    const int y0 = static_cast<int>(std::lround(corners[0].uv.y * static_cast<float>(height)));
    const int x1 = static_cast<int>(std::lround(corners[2].uv.x * static_cast<float>(width)));
    const int y1 = static_cast<int>(std::lround(corners[2].uv.y * static_cast<float>(height)));
    std::vector<unsigned char> copy;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) copy.push_back(pixels[y * width + x]);
    }
    return copy;
}

TEST(Atlas, NewGlyphsAreDrawnAfterTheRebuildAndOldOnesSurviveIt) {
    Fixture fixture;
    ASSERT_TRUE(fixture.layer);
    TextLayer& layer = *fixture.layer;
    const FontKey body = text::style_font(text::TextStyle::Body);
    const ImVec4 clip(0, 0, 4096, 4096);

    const text::TextLayout& first = layer.layout("ที่นี่", body);
    EXPECT_TRUE(layer.has_pending_glyphs());
    {
        DrawList draw(fixture.atlas);
        layer.draw(draw.list, ImVec2(10, 10), IM_COL32_WHITE, first, clip);
        EXPECT_EQ(draw.list.VtxBuffer.Size, 0);  // measured, not yet drawable
    }
    const auto builds = layer.stats().atlas_builds;
    EXPECT_TRUE(layer.update_atlas());
    EXPECT_EQ(layer.stats().atlas_builds, builds + 1);
    EXPECT_FALSE(layer.has_pending_glyphs());

    std::vector<std::vector<unsigned char>> before;
    {
        DrawList draw(fixture.atlas);
        layer.draw(draw.list, ImVec2(10.6f, 10.2f), IM_COL32_WHITE, layer.layout("ที่นี่", body), clip);
        ASSERT_EQ(draw.list.VtxBuffer.Size, 6 * 4);  // ท ี ่ น ี ่, each with ink
        for (int quad = 0; quad < 6; ++quad) {
            const ImDrawVert* corners = &draw.list.VtxBuffer[quad * 4];
            // The bitmap sits at the glyph's rounded position from the floored text origin.
            const PlacedGlyph& g = first.glyphs[static_cast<std::size_t>(quad)];
            const Bitmap bitmap = freetype_bitmap(g.face, body.size, g.glyph_id);
            EXPECT_EQ(corners[0].pos.x, 10.0f + std::round(g.x) + static_cast<float>(bitmap.left));
            EXPECT_EQ(corners[0].pos.y, 10.0f + std::round(g.y) - static_cast<float>(bitmap.top));
            EXPECT_EQ(corners[2].pos.x - corners[0].pos.x, static_cast<float>(bitmap.width));
            EXPECT_EQ(corners[2].pos.y - corners[0].pos.y, static_cast<float>(bitmap.rows));
            before.push_back(quad_pixels(fixture.atlas, corners));
            EXPECT_GT(*std::max_element(before.back().begin(), before.back().end()), 128);
        }
    }

    // A new string brings new glyphs: the atlas is repacked, and the old glyphs draw the same pixels.
    layer.layout("ฝั่ง ฟ้า ฐาน ญาติ", body);
    EXPECT_TRUE(layer.update_atlas());
    DrawList draw(fixture.atlas);
    layer.draw(draw.list, ImVec2(10.6f, 10.2f), IM_COL32_WHITE, layer.layout("ที่นี่", body), clip);
    ASSERT_EQ(draw.list.VtxBuffer.Size, 6 * 4);
    for (int quad = 0; quad < 6; ++quad) {
        EXPECT_EQ(quad_pixels(fixture.atlas, &draw.list.VtxBuffer[quad * 4]), before[static_cast<std::size_t>(quad)]);
    }
}

TEST(Atlas, FiguresNeverSeenBeforeAreDrawnInTheFrameThatFirstAsksForThem) {
    // A download's figures at a content scale of 1.5: the words around them
    // were drawn in earlier frames, the digits change all the time.
    constexpr float scale = 1.5f;
    ImFontAtlas atlas;
    auto created = TextLayer::create(atlas, text::hub_fonts, scale);
    ASSERT_TRUE(succeeded(created));
    TextLayer& layer = **created;
    const std::string_view words = "กำลังดาวน์โหลด";
    // The frame that first draws the words builds only their glyphs; the
    // next update brings each font its figures.
    for (const FontKey key : text::hub_fonts) layer.layout(words, key);
    const auto builds = layer.stats().atlas_builds;
    const auto glyphs_of_the_words = layer.stats().atlas_glyphs;
    EXPECT_TRUE(layer.update_atlas());
    ASSERT_FALSE(layer.has_pending_glyphs());
    EXPECT_TRUE(layer.update_atlas());
    EXPECT_EQ(layer.stats().atlas_builds, builds + 2);
    EXPECT_GT(layer.stats().atlas_glyphs, glyphs_of_the_words);
    EXPECT_FALSE(layer.update_atlas()) << "the figures come once";

    const std::vector<std::string> figures{"27% · 12.5 / 48.0 MB", "3.9 / 640.1 MB", "100% · 48.6 / 48.6 MB",
                                           std::string(words) + " 27% · 12.5 / 48.0 MB",
                                           std::string(words) + " 0.4 / 8.7 MB"};
    const ImVec4 clip(0, 0, 4096, 4096);
    for (const FontKey key : text::hub_fonts) {
        const float pixel_size = key.size * scale;
        for (const std::string& figure : figures) {
            SCOPED_TRACE(figure + " at " + std::to_string(key.size) + " pt");
            const text::TextLayout& layout = layer.layout(figure, key);
            int inked = 0;
            for (const PlacedGlyph& g : layout.glyphs) {
                inked += freetype_bitmap(g.face, pixel_size, g.glyph_id).width > 0;
            }
            DrawList draw(atlas);
            layer.draw(draw.list, ImVec2(10, 10), IM_COL32_WHITE, layout, clip);
            EXPECT_EQ(draw.list.VtxBuffer.Size, inked * 4) << "the text is left out of this frame";
            EXPECT_FALSE(layer.has_pending_glyphs());
        }
    }
}

TEST(Atlas, AFontsFiguresComeWithinAFewUpdatesWhileEveryUpdateMeetsNewGlyphs) {
    // A reply streaming in: every frame brings a letter not drawn before.
    Fixture fixture;
    ASSERT_TRUE(fixture.layer);
    TextLayer& layer = *fixture.layer;
    const FontKey body = text::style_font(text::TextStyle::Body);
    const std::vector<std::string> letters{"ก", "ข", "ค", "ง", "จ", "ฉ", "ช", "ซ", "ญ", "ฎ", "ฐ", "ณ"};
    const ImFont* default_font = fixture.atlas.Fonts[0];
    int updates = 0;
    for (const std::string& letter : letters) {
        layer.layout(letter, body);
        EXPECT_TRUE(layer.has_pending_glyphs());
        EXPECT_TRUE(layer.update_atlas());
        ++updates;
        if (default_font->FindGlyphNoFallback('A') != nullptr) break;
    }
    EXPECT_LE(updates, 9) << "the toolkit's own glyphs of the default font";
    const ImVec4 clip(0, 0, 4096, 4096);
    DrawList draw(fixture.atlas);
    layer.draw(draw.list, ImVec2(10, 10), IM_COL32_WHITE, layer.layout("27% · 12.5 MB", body), clip);
    EXPECT_GT(draw.list.VtxBuffer.Size, 0) << "the figures are in";
    EXPECT_FALSE(layer.has_pending_glyphs());
}

// Where a drawn glyph's ink begins and ends, to a fraction of a pixel: an
// edge column's coverage tells how much of that column the ink fills.
struct InkSpan {
    float left;
    float right;
};

std::optional<InkSpan> quad_ink(ImFontAtlas& atlas, const ImDrawVert* corners) {
    const std::vector<unsigned char> pixels = quad_pixels(atlas, corners);
    const auto width = static_cast<std::size_t>(std::lround(corners[2].pos.x - corners[0].pos.x));
    if (width == 0 || pixels.size() % width != 0) return std::nullopt;
    std::vector<float> columns(width, 0.0f);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        columns[i % width] = std::max(columns[i % width], static_cast<float>(pixels[i]) / 255.0f);
    }
    const auto first = std::find_if(columns.begin(), columns.end(), [](float c) { return c > 0.0f; });
    if (first == columns.end()) return std::nullopt;
    const auto last = std::find_if(columns.rbegin(), columns.rend(), [](float c) { return c > 0.0f; });
    const float x0 = corners[0].pos.x;
    return InkSpan{x0 + static_cast<float>(first - columns.begin()) + 1.0f - *first,
                   x0 + static_cast<float>(columns.rend() - last - 1) + *last};
}

std::uint32_t space_glyph(Face face) {
    const auto data = text::face_data(face);
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(data.data()), static_cast<unsigned>(data.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* hb_face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(hb_face);
    hb_codepoint_t glyph = 0;
    hb_font_get_nominal_glyph(font, ' ', &glyph);
    hb_font_destroy(font);
    hb_face_destroy(hb_face);
    hb_blob_destroy(blob);
    return glyph;
}

// The white a reader sees in a drawn line: between its words, and inside a
// word where its glyphs' ink does not touch.
struct Gaps {
    std::vector<float> between_words;
    std::vector<float> inside_words;
};

// Draws the layout at (`origin`, 10) and calls `seen` with each glyph and its
// quad's corners, null for a glyph without ink.
void for_each_drawn_glyph(TextLayer& layer, ImFontAtlas& atlas, const text::TextLayout& layout, float pixel_size,
                          const std::function<void(const PlacedGlyph&, const ImDrawVert*)>& seen,
                          float origin = 10.0f) {
    DrawList draw(atlas);
    layer.draw(draw.list, ImVec2(origin, 10), IM_COL32_WHITE, layout, ImVec4(0, 0, 4096, 4096));
    int quad = 0;
    for (const PlacedGlyph& g : layout.glyphs) {
        if (freetype_bitmap(g.face, pixel_size, g.glyph_id).width == 0) {
            seen(g, nullptr);
            continue;
        }
        ASSERT_LT(quad * 4, draw.list.VtxBuffer.Size) << "a glyph with ink was not drawn";
        seen(g, &draw.list.VtxBuffer[quad++ * 4]);
    }
    EXPECT_EQ(quad * 4, draw.list.VtxBuffer.Size);
}

Gaps drawn_gaps(TextLayer& layer, ImFontAtlas& atlas, const text::TextLayout& layout, float pixel_size) {
    std::vector<std::vector<InkSpan>> words(1);
    for_each_drawn_glyph(layer, atlas, layout, pixel_size, [&](const PlacedGlyph& g, const ImDrawVert* corners) {
        if (g.glyph_id == space_glyph(g.face)) {
            if (!words.back().empty()) words.emplace_back();
        } else if (corners != nullptr) {
            if (const auto ink = quad_ink(atlas, corners)) words.back().push_back(*ink);
        }
    });
    Gaps gaps;
    std::optional<float> previous_end;
    for (std::vector<InkSpan>& word : words) {
        if (word.empty()) continue;
        std::sort(word.begin(), word.end(), [](const InkSpan& a, const InkSpan& b) { return a.left < b.left; });
        if (previous_end) gaps.between_words.push_back(word.front().left - *previous_end);
        float end = word.front().right;
        for (const InkSpan& span : word) {
            if (span.left > end) gaps.inside_words.push_back(span.left - end);
            end = std::max(end, span.right);
        }
        previous_end = end;
    }
    return gaps;
}

// At the small sizes notes are drawn in, glyphs placed on whole pixels
// would close word spaces and open gaps inside words by up to a pixel.
TEST(SmallText, EveryGapBetweenWordsIsWiderThanEveryGapInsideAWord) {
    const std::vector<std::string> lines{
        "Captured for the last request, not a live connection status.",
        "Context appears after a request reaches the editor.",
        "An online connection is used for requests.",
        "Last request snapshot",
        "ข้อมูล ณ คำขอล่าสุด ไม่ใช่สถานะสดของแอป",
        "ใช้การเชื่อมต่อออนไลน์เมื่อส่งคำขอ งานของคุณยังเปิดอยู่ได้หากผู้ช่วยขัดข้อง",
        "ติดตั้ง Kelto 2.4 แล้ว",
    };
    for (const float scale : {1.0f, 1.5f}) {
        ImFontAtlas atlas;
        auto created = TextLayer::create(atlas, text::hub_fonts, scale);
        ASSERT_TRUE(succeeded(created));
        TextLayer& layer = **created;
        for (const text::Family family : {text::Family::Proportional, text::Family::Display}) {
            for (const float size : {10.0f, 11.0f, 12.0f}) {
                const FontKey key{family, size};
                for (const std::string& line : lines) layer.layout(line, key);
            }
        }
        for (int update = 0; update < 4 && layer.has_pending_glyphs(); ++update) layer.update_atlas();
        ASSERT_FALSE(layer.has_pending_glyphs());
        for (const text::Family family : {text::Family::Proportional, text::Family::Display}) {
            for (const float size : {10.0f, 11.0f, 12.0f}) {
                const FontKey key{family, size};
                for (const std::string& line : lines) {
                    SCOPED_TRACE(line + " at " + std::to_string(size) + " pt, family " +
                                 std::to_string(static_cast<int>(family)) + ", scale " + std::to_string(scale));
                    const Gaps gaps = drawn_gaps(layer, atlas, layer.layout(line, key), size * scale);
                    ASSERT_FALSE(gaps.between_words.empty());
                    const auto& between = gaps.between_words;
                    const auto& inside = gaps.inside_words;
                    const float narrowest_space = *std::min_element(between.begin(), between.end());
                    const float widest_inside = inside.empty() ? 0.0f : *std::max_element(inside.begin(), inside.end());
                    EXPECT_GT(narrowest_space, widest_inside);
                }
            }
        }
    }
}

// The middle of a drawn quad's ink, in pixels.
double quad_ink_x(ImFontAtlas& atlas, const ImDrawVert* corners) {
    const std::vector<unsigned char> pixels = quad_pixels(atlas, corners);
    const auto width = static_cast<std::size_t>(std::lround(corners[2].pos.x - corners[0].pos.x));
    double moment = 0;
    double total = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        moment += (static_cast<double>(i % width) + 0.5) * pixels[i];
        total += pixels[i];
    }
    return corners[0].pos.x + (total > 0 ? moment / total : 0.0);
}

// Each glyph's ink, marks included, lies where FreeType draws the glyph at
// its own fractional position, to within a small part of a pixel, wherever
// the text starts.
TEST(SmallText, EachGlyphsInkLiesWhereItsPositionPutsIt) {
    ImFontAtlas atlas;
    auto created = TextLayer::create(atlas, text::hub_fonts);
    ASSERT_TRUE(succeeded(created));
    TextLayer& layer = **created;
    const std::vector<std::string> lines{"Captured for the last request, not a live connection status.",
                                         "ข้อมูล ณ คำขอล่าสุด ที่นี่ ป่ใฝ้ น้ำ ผู้ใช้", "ติดตั้ง Kelto 2.4 แล้ว"};
    const std::vector<FontKey> keys{{text::Family::Proportional, 10}, {text::Family::Display, 11},
                                    {text::Family::Proportional, 11.5f}, {text::Family::Proportional, 12}};
    for (const FontKey key : keys) {
        for (const std::string& line : lines) layer.layout(line, key);
    }
    for (int update = 0; update < 4 && layer.has_pending_glyphs(); ++update) layer.update_atlas();
    for (const FontKey key : keys) {
        for (const std::string& line : lines) {
            // The text's start floors to a whole pixel, whatever it is given.
            for (const float origin : {10.0f, 10.7f}) {
                SCOPED_TRACE(line + " at " + std::to_string(key.size) + " pt, from " + std::to_string(origin));
                double worst = 0;
                for_each_drawn_glyph(layer, atlas, layer.layout(line, key), key.size,
                                     [&](const PlacedGlyph& g, const ImDrawVert* corners) {
                                         if (corners == nullptr) return;
                                         const double at = 10.0 + static_cast<double>(g.x);
                                         const double within = at - std::floor(at);
                                         const int shift = static_cast<int>(std::lround(within * 64.0));
                                         const double expected =
                                             at + freetype_bitmap(g.face, key.size, g.glyph_id, shift).ink_x;
                                         worst = std::max(worst, std::abs(quad_ink_x(atlas, corners) - expected));
                                     },
                                     origin);
                EXPECT_LT(worst, 0.25);
            }
        }
    }
}

TEST(Cache, SeenTextsAreNotShapedAgain) {
    Fixture fixture;
    ASSERT_TRUE(fixture.layer);
    TextLayer& layer = *fixture.layer;
    const FontKey body = text::style_font(text::TextStyle::Body);
    for (const auto& hard : text_test::hard_thai()) layer.layout(hard.text, body);
    const auto shaped = layer.stats().shape_calls;
    EXPECT_GE(shaped, text_test::hard_thai().size());
    layer.update_atlas();
    layer.update_atlas();  // the font's figures and letters, once its first texts are in
    for (int frame = 0; frame < 3; ++frame) {
        for (const auto& hard : text_test::hard_thai()) layer.layout(hard.text, body);
        EXPECT_FALSE(layer.update_atlas());  // nothing new: no rebuild
    }
    EXPECT_EQ(layer.stats().shape_calls, shaped);
    EXPECT_EQ(layer.stats().layouts_reused, 3 * text_test::hard_thai().size());
    // Another font or wrap width is another layout.
    layer.layout(text_test::hard_thai()[0].text, text::style_font(text::TextStyle::Heading));
    layer.layout(text_test::hard_thai()[0].text, body, 40.0f);
    EXPECT_GT(layer.stats().shape_calls, shaped);
    EXPECT_EQ(layer.stats().cached_layouts, text_test::hard_thai().size() + 2);
}

TEST(Cache, LayoutsUnusedForAWhileAreDropped) {
    Fixture fixture;
    ASSERT_TRUE(fixture.layer);
    TextLayer& layer = *fixture.layer;
    const FontKey body = text::style_font(text::TextStyle::Body);
    layer.layout("ชื่อไฟล์เก่า", body);
    for (int frame = 0; frame < 1300; ++frame) {
        layer.layout("ชื่อ", body);
        layer.update_atlas();
    }
    EXPECT_EQ(layer.stats().cached_layouts, 1u);
}

}  // namespace

namespace {

TEST(ToolkitFonts, HoldLatinAndThaiCodePointsForTextFields) {
    Fixture fixture;
    ASSERT_TRUE(fixture.layer);
    // Asked for once by text fields, as a page drawing them does, then the frame ends.
    for (const FontKey key : text::hub_fonts) fixture.layer->field_font(key);
    fixture.layer->update_atlas();
    for (const FontKey key : text::hub_fonts) {
        const ImFont* font = fixture.layer->font(key);
        EXPECT_NE(font, nullptr);
        if (font == nullptr) continue;
        EXPECT_EQ(fixture.layer->key_of(font), key);
        EXPECT_EQ(font->FontSize, key.size);
        for (const ImWchar c : {ImWchar{'A'}, ImWchar{0x00E9}, ImWchar{0x0E17}, ImWchar{0x0E48}, ImWchar{0x0E33}}) {
            EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << key.size << " U+" << std::hex << c;
        }
    }
    EXPECT_EQ(fixture.atlas.Fonts[0], fixture.layer->font(text::TextStyle::Body));  // the default font
}

// Registered from the start with their metrics, rasterised by the toolkit
// only once a text field asks for them, at the next update between frames;
// the default font also unasked, at the first update with nothing else to
// build. Shaped text needs none of it.
TEST(ToolkitFonts, ASizeGetsItsGlyphsAtTheUpdateAfterItWasAskedFor) {
    Fixture fixture;
    ASSERT_TRUE(fixture.layer);
    const auto registered = [&](FontKey key) -> ImFont* {
        for (ImFont* font : fixture.atlas.Fonts) {
            if (fixture.layer->key_of(font) == key) return font;
        }
        return nullptr;
    };
    const auto rasterised = [](const ImFont* font) {
        return font->FindGlyphNoFallback('A') != nullptr && font->FindGlyphNoFallback(0x0E17) != nullptr;
    };
    const FontKey heading = text::style_font(text::TextStyle::Heading);
    const FontKey other{text::Family::Display, 28};
    ImFont* font = registered(heading);
    ASSERT_NE(font, nullptr);
    ImFont* default_font = registered(text::style_font(text::TextStyle::Body));
    EXPECT_FALSE(rasterised(default_font));
    EXPECT_FALSE(fixture.layer->has_pending_glyphs()) << "no frame waits for them";
    EXPECT_TRUE(fixture.layer->update_atlas());
    EXPECT_TRUE(rasterised(default_font));
    EXPECT_FALSE(rasterised(font));
    EXPECT_FALSE(fixture.layer->has_pending_glyphs());
    const float size = font->FontSize;
    const float ascent = font->Ascent;
    const float descent = font->Descent;

    EXPECT_EQ(fixture.layer->font(heading), font);
    EXPECT_FALSE(fixture.layer->has_pending_glyphs()) << "shaped text draws from the layer's own glyphs";
    EXPECT_FALSE(fixture.layer->update_atlas());
    EXPECT_FALSE(rasterised(font));

    EXPECT_EQ(fixture.layer->field_font(heading), font);
    EXPECT_FALSE(rasterised(font)) << "never in the middle of a frame";
    EXPECT_TRUE(fixture.layer->has_pending_glyphs()) << "one more frame follows";
    EXPECT_TRUE(fixture.layer->update_atlas());
    EXPECT_TRUE(rasterised(font));
    EXPECT_FALSE(rasterised(registered(other))) << "a size nobody asked for waits";
    EXPECT_EQ(registered(heading), font) << "the same font, so pointers held by pages stay good";
    // Texts measure and place alike before and after.
    EXPECT_EQ(font->FontSize, size);
    EXPECT_EQ(font->Ascent, ascent);
    EXPECT_EQ(font->Descent, descent);
    EXPECT_FALSE(fixture.layer->has_pending_glyphs());
    EXPECT_FALSE(fixture.layer->update_atlas()) << "nothing more to build";
}

}  // namespace
