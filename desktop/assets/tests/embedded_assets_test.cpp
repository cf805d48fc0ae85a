/*
 * Checks that the embedded images and fonts are complete and are the ones the program expects.
 * Images go through a small PNG reader that follows the chunks to the end of the data, and app
 * icons are also compared with each other and looked up by near-miss ids. Fonts are opened with
 * HarfBuzz to check weight and character coverage, and a Thai syllable is shaped to prove that the
 * layout tables work.
 */
#include "assets/embedded_assets.h"

#include <gtest/gtest.h>
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::span<const unsigned char>;

// Big-endian, as PNG and TrueType store their numbers: 00 00 00 0D gives 13. The caller must make
// sure that four bytes exist from `at`. Each byte is widened before the shift, so a high first
// byte cannot overflow a signed int.
std::uint32_t read_u32(Bytes bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
}

struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bit_depth = 0;
  int colour_type = 0;
};

// Reads IHDR and walks every chunk to IEND, which must end the data exactly:
// a truncated or padded embedding fails here.
std::optional<PngHeader> read_png(Bytes png) {
  constexpr std::array<unsigned char, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // 8 signature bytes plus 25 for the whole IHDR chunk (length 4, type 4, data 13, checksum 4);
  // with 33 bytes present, the fixed offsets read below stay in range.
  if (png.size() < 8 + 25 || !std::equal(signature.begin(), signature.end(), png.begin())) return std::nullopt;
  if (read_u32(png, 8) != 13 || std::string_view(reinterpret_cast<const char*>(png.data()) + 12, 4) != "IHDR") {
    return std::nullopt;
  }
  // IHDR's data begins at 16, after the signature, length and type: width at 16, height at 20, bit
  // depth at 24, colour type at 25.
  PngHeader header{read_u32(png, 16), read_u32(png, 20), png[24], png[25]};
  std::size_t at = 8;
  // 12 is a chunk's size without its data: length, type and checksum. The checksums themselves are
  // not verified.
  while (at + 12 <= png.size()) {
    const std::size_t length = read_u32(png, at);
    const std::string_view type(reinterpret_cast<const char*>(png.data()) + at + 4, 4);
    // The loop condition keeps this subtraction from wrapping; a length past the end would
    // otherwise carry `at` beyond the data.
    if (length > png.size() - at - 12) return std::nullopt;
    // For IHDR this goes from 8 to 8 + 12 + 13 = 33, where the next chunk starts.
    at += 12 + length;
    if (type == "IEND") return at == png.size() ? std::optional(header) : std::nullopt;
  }
  // The data ran out before any IEND.
  return std::nullopt;
}

// Kept by hand in step with the icon table in embedded_assets.cpp; an id missing here leaves its
// icon untested.
constexpr std::array<std::string_view, 16> app_ids{
    "kelto", "ravik", "linto", "sorel", "duvan", "tembi", "maveo", "qesk",
    "wopu",  "gardo", "hulem", "nisto", "brema", "folin", "yatro", "ezumi"};

struct PngCase {
  std::string name;
  Bytes bytes;
  std::uint32_t width;
  std::uint32_t height;
  int colour_type;  // 6 RGBA, 2 RGB
};

TEST(EmbeddedImages, EachIsAWholePngOfItsSizeAndKind) {
  std::vector<PngCase> cases{
      {"savoli-hub", assets::logo_png(), 512, 512, 6},
      {"savoli-galaxy", assets::banner_png(), 1536, 1024, 2},
      {"window icon", assets::window_icon_png(), 256, 256, 6},
  };
  for (std::string_view id : app_ids) cases.push_back({std::string(id), assets::app_icon_png(id), 384, 384, 6});

  for (const PngCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<PngHeader> header = read_png(c.bytes);
    EXPECT_TRUE(header.has_value());
    // Goes on to the next image, so one broken file does not hide the results of the others.
    if (!header.has_value()) continue;
    EXPECT_EQ(header->width, c.width);
    EXPECT_EQ(header->height, c.height);
    EXPECT_EQ(header->bit_depth, 8);
    EXPECT_EQ(header->colour_type, c.colour_type);
  }
}

TEST(EmbeddedImages, AppIconsAreDistinctAndUnknownIdsHaveNone) {
  for (std::size_t i = 0; i < app_ids.size(); ++i) {
    for (std::size_t j = i + 1; j < app_ids.size(); ++j) {
      const Bytes a = assets::app_icon_png(app_ids[i]);
      const Bytes b = assets::app_icon_png(app_ids[j]);
      // The four-iterator form compares lengths too, so icons of different sizes are simply
      // unequal. Two missing icons would both be empty, hence equal, and fail here.
      EXPECT_FALSE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << app_ids[i] << " " << app_ids[j];
    }
  }
  for (std::string_view unknown : {"", "Kelto", "kelt", "keltoo", "savoli-hub", "kelto.png"}) {
    EXPECT_TRUE(assets::app_icon_png(unknown).empty()) << unknown;
  }
  // The explicit length keeps the trailing NUL in the view, so this is a six-character id that
  // must not match "kelto".
  EXPECT_TRUE(assets::app_icon_png(std::string_view("kelto\0", 6)).empty());
}

// A HarfBuzz face over the embedded bytes, without copying them.
class Face {
 public:
  // Blob, face and font are each built from the one before, so the members must stay declared in
  // that order. The bytes are only referenced and must outlive this object.
  explicit Face(Bytes bytes)
      : blob_(hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                             HB_MEMORY_MODE_READONLY, nullptr, nullptr)),
        face_(hb_face_create(blob_, 0)),
        font_(hb_font_create(face_)) {}
  ~Face() {
    hb_font_destroy(font_);
    hb_face_destroy(face_);
    hb_blob_destroy(blob_);
  }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  hb_face_t* face() const { return face_; }
  hb_font_t* font() const { return font_; }

  std::optional<int> weight_class() const {
    // Returns a reference that must be released below; a font without the table gives an empty
    // blob, so the length check leaves the weight unset.
    hb_blob_t* os2 = hb_face_reference_table(face_, HB_TAG('O', 'S', '/', '2'));
    unsigned length = 0;
    const char* data = hb_blob_get_data(os2, &length);
    std::optional<int> weight;
    // The weight class is the big-endian 16-bit value at offset 4: bytes 01 C2 give 256 + 194 =
    // 450.
    if (length >= 6) weight = static_cast<unsigned char>(data[4]) << 8 | static_cast<unsigned char>(data[5]);
    hb_blob_destroy(os2);
    return weight;
  }

  bool maps(hb_codepoint_t code_point) const {
    hb_codepoint_t glyph = 0;
    // Glyph 0 is the font's "missing character" glyph, so a mapping to it does not count.
    return hb_font_get_nominal_glyph(font_, code_point, &glyph) && glyph != 0;
  }

 private:
  hb_blob_t* blob_;
  hb_face_t* face_;
  hb_font_t* font_;
};

struct FontCase {
  std::string name;
  Bytes bytes;
  int weight;
  bool thai;
};

std::vector<FontCase> font_cases() {
  return {
      {"manrope 450", assets::manrope_450(), 450, false},
      {"manrope 650", assets::manrope_650(), 650, false},
      {"noto sans thai 450", assets::noto_sans_thai_450(), 450, true},
      {"noto sans thai 650", assets::noto_sans_thai_650(), 650, true},
  };
}

// Leaves out the code points of the Thai block that Unicode has not assigned, such as 0x0E00 and
// 0x0E3B to 0x0E3E, which no font is expected to map.
bool is_thai_letter_or_mark(hb_codepoint_t c) { return (c >= 0x0E01 && c <= 0x0E3A) || (c >= 0x0E3F && c <= 0x0E5B); }

TEST(EmbeddedFonts, EachIsATrueTypeFaceOfItsWeightMappingItsScripts) {
  for (const FontCase& c : font_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_GE(c.bytes.size(), 12u);
    if (c.bytes.size() < 12u) continue;
    // The version tag of a font with TrueType outlines; one with CFF outlines starts with "OTTO"
    // instead.
    EXPECT_EQ(read_u32(c.bytes, 0), 0x00010000u);
    const Face face(c.bytes);
    EXPECT_GT(hb_face_get_glyph_count(face.face()), 1u);
    if (hb_face_get_glyph_count(face.face()) <= 1u) continue;
    EXPECT_EQ(face.weight_class(), c.weight);
    for (hb_codepoint_t cp = 0x20; cp < 0x7F; ++cp) EXPECT_TRUE(face.maps(cp)) << std::hex << cp;
    if (c.thai) {
      for (hb_codepoint_t cp = 0x0E00; cp <= 0x0E7F; ++cp) {
        if (is_thai_letter_or_mark(cp)) {
          EXPECT_TRUE(face.maps(cp)) << std::hex << cp;
        }
      }
      EXPECT_TRUE(hb_ot_layout_has_substitution(face.face()));
      EXPECT_TRUE(hb_ot_layout_has_positioning(face.face()));
    } else {
      for (hb_codepoint_t cp = 0xA0; cp <= 0xFF; ++cp) EXPECT_TRUE(face.maps(cp)) << std::hex << cp;
    }
  }
}

// The tone mark over an upper vowel is swapped for a smaller glyph that no
// code point maps to; a subset that dropped it would shape to the plain mark.
TEST(EmbeddedFonts, ThaiShapingReachesUnmappedMarkGlyphs) {
  for (const FontCase& c : font_cases()) {
    if (!c.thai) continue;
    SCOPED_TRACE(c.name);
    const Face face(c.bytes);
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, "\u0E17\u0E35\u0E48", -1, 0, -1);  // ที่
    // Sets script and direction from the text; shaping needs them to choose the Thai rules.
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(face.font(), buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* glyphs = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    // Consonant, vowel and tone mark must stay three glyphs for the indexes 1 and 2 below to mean
    // the two marks.
    EXPECT_EQ(count, 3u);
    if (count != 3u) continue;
    hb_codepoint_t plain_mark = 0;
    EXPECT_TRUE(hb_font_get_nominal_glyph(face.font(), 0x0E48, &plain_mark));
    if (!(hb_font_get_nominal_glyph(face.font(), 0x0E48, &plain_mark))) continue;
    // After shaping, `codepoint` holds a glyph index, so it can be compared with the nominal glyph
    // of the tone mark.
    EXPECT_NE(glyphs[2].codepoint, plain_mark);
    EXPECT_NE(glyphs[2].codepoint, 0u);
    EXPECT_EQ(positions[1].x_advance, 0);  // the marks sit on the consonant
    EXPECT_EQ(positions[2].x_advance, 0);
    hb_buffer_destroy(buffer);
  }
}

}  // namespace
