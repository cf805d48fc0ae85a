// A text layer that cannot start leaves the toolkit's atlas as it found it,
// and the toolkit's own builder then packs the toolkit's own font: the hub's
// fallback, which both builds run. One that starts registers the embedded
// faces in place, never as copies.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <vector>

#include "draw/text/font_set.h"
#include "draw/text/text_layer.h"

namespace {

using text::FontKey;
using text::TextLayer;

TEST(Atlas, AFailedStartLeavesTheAtlasAsItWas) {
    struct Case {
        const char* name;
        std::vector<FontKey> fonts;
        text::AtlasBuilder build;
    };
    const std::vector<FontKey> hub(text::hub_fonts.begin(), text::hub_fonts.end());
    const std::vector<Case> cases{
        // A later font is refused once the first has been registered.
        {"a font out of range", {text::style_font(text::TextStyle::Body), FontKey{text::Family::Display, 0}},
         text::build_with_toolkit},
        {"the build fails", hub, [](ImFontAtlas&) { return false; }},
        // The builder made a texture before the build was refused: it goes too.
        {"the build is refused after the texture was made",
         hub,
         [](ImFontAtlas& atlas) {
             (void)atlas.Build();
             return false;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImFontAtlas atlas;
        ImFont* own = atlas.AddFontDefault();
        EXPECT_FALSE(TextLayer::create(atlas, c.fonts, 1.0f, c.build));
        EXPECT_EQ(atlas.ConfigData.Size, 1);
        EXPECT_EQ(atlas.Fonts.Size, 1);
        if (atlas.Fonts.Size != 1) continue;
        EXPECT_EQ(atlas.Fonts[0], own);
        EXPECT_EQ(atlas.CustomRects.Size, 0);
        EXPECT_EQ(atlas.FontBuilderIO, nullptr);
        EXPECT_EQ(atlas.TexPixelsAlpha8, nullptr);

        // The toolkit's own font stands in, built as though the layer had never been there.
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
        EXPECT_NE(pixels, nullptr);
        if (pixels == nullptr) continue;
        EXPECT_NE(own->FindGlyphNoFallback('A'), nullptr);
        EXPECT_EQ(own->FindGlyphNoFallback(0x0E17), nullptr);
    }
}

// The toolkit copies the bytes of every font it is not to own: 36 copies of
// the faces, a megabyte and a half, unless the layer hands them over in place.
TEST(Atlas, EveryRegisteredFaceIsTheEmbeddedDataItselfAndNotTheAtlasToFree) {
    const std::vector<FontKey> hub(text::hub_fonts.begin(), text::hub_fonts.end());
    std::vector<const void*> embedded;
    for (const text::Face face :
         {text::Face::Latin, text::Face::Thai, text::Face::LatinDisplay, text::Face::ThaiDisplay}) {
        embedded.push_back(text::face_data(face).data());
    }
    ImFontAtlas atlas;
    {
        auto layer = TextLayer::create(atlas, hub, 1.0f);
        ASSERT_TRUE(layer);
        ASSERT_EQ(atlas.ConfigData.Size, static_cast<int>(2 * hub.size()));
        for (const ImFontConfig& config : atlas.ConfigData) {
            SCOPED_TRACE(config.Name);
            EXPECT_NE(std::find(embedded.begin(), embedded.end(), config.FontData), embedded.end());
            EXPECT_FALSE(config.FontDataOwnedByAtlas);
        }
    }
    atlas.Clear();  // frees only what the atlas owns
}

}  // namespace
