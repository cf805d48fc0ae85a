// The sign-in page's arrangement and its gallery's names, without a window.
#include <gtest/gtest.h>

#include "pages/auth/signin_page.h"

namespace auth {
namespace {

TEST(SigninGeometry, WideFromAThousandPointsAndTheTopSpaceClamped) {
    struct Case {
        float width, height;
        bool wide;
        float column, side, top;
    };
    // 999 and 1000 stand on either side of the wide threshold. For the top space, a height of 580
    // gives 0, raised to 8; 640 gives 60 * 0.35 = 21; 800 gives 77, cut to 64.
    const Case cases[] = {
        {999, 700, false, 520, 239.5f, 42},  {1000, 700, true, 1000, 0, 42}, {1200, 700, true, 1060, 70, 42},
        {400, 580, false, 400, 0, 8},        {1200, 640, true, 1060, 70, 21}, {1200, 800, true, 1060, 70, 64},
        {1200, 2000, true, 1060, 70, 64},
    };
    for (const Case& c : cases) {
        const auth::SigninGeometry g = auth::signin_geometry(c.width, c.height);
        EXPECT_EQ(g.wide, c.wide) << c.width;
        EXPECT_FLOAT_EQ(g.column, c.column) << c.width;
        EXPECT_FLOAT_EQ(g.side, c.side) << c.width;
        EXPECT_FLOAT_EQ(g.top, c.top) << c.height;
    }
}

TEST(SigninGeometry, AScrollbarNarrowsTheColumnButNotTheArrangement) {
    struct Case {
        float width, inner;
        bool wide;
        float column, side;
    };
    // Widths less 14 for the bar. The 1000 case stays wide although only 986 is left, and 999
    // keeps its 520 column with a side of (985 - 520) / 2 = 232.5.
    const Case cases[] = {
        {1040, 1040, true, 1040, 0}, {1040, 1026, true, 1026, 0}, {1000, 986, true, 986, 0},
        {1200, 1186, true, 1060, 63}, {999, 985, false, 520, 232.5f}, {530, 516, false, 516, 0},
    };
    for (const Case& c : cases) {
        // The height stays at 700, so the top space is 42 throughout and must pass through
        // beside_scrollbar unchanged.
        const auth::SigninGeometry g = auth::beside_scrollbar(auth::signin_geometry(c.width, 700), c.inner);
        EXPECT_EQ(g.wide, c.wide) << c.width << " " << c.inner;
        EXPECT_FLOAT_EQ(g.column, c.column) << c.width << " " << c.inner;
        EXPECT_FLOAT_EQ(g.side, c.side) << c.width << " " << c.inner;
        EXPECT_FLOAT_EQ(g.top, 42) << c.width << " " << c.inner;
    }
}

// Covers a name with the prefix, one without it, the prefix alone, and the brand word with no
// space after it, which is kept whole.
TEST(SigninGallery, NamesLoseTheirLeadingBrandWord) {
    EXPECT_EQ(auth::gallery_name("Savoli Kelto"), "Kelto");
    EXPECT_EQ(auth::gallery_name("Kelto"), "Kelto");
    EXPECT_EQ(auth::gallery_name("Savoli "), "");
    EXPECT_EQ(auth::gallery_name("SavoliKelto"), "SavoliKelto");
}

}  // namespace
}  // namespace auth
