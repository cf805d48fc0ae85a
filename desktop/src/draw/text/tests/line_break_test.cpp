// Where ICU lets a line break and a caret stand, with the break data the
// build carries (the Windows build carries only what the hub asks for).
#include <gtest/gtest.h>
#include <hb.h>

#include <algorithm>
#include <string>
#include <vector>

#include "draw/text/line_break.h"

namespace {

TEST(LineBreak, ThaiBreaksBetweenWordsNeverBeforeAMark) {
    const std::string line = "ผู้ใช้ที่ลงชื่อเข้าใช้";
    const std::vector<std::uint32_t> breaks = text::line_break_offsets(line);
    ASSERT_GE(breaks.size(), 3u);  // several words, though no spaces
    EXPECT_EQ(breaks.back(), line.size());
    hb_buffer_t* buffer = hb_buffer_create();
    for (const std::uint32_t at : breaks) {
        if (at == line.size()) continue;
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf8(buffer, line.data() + at, static_cast<int>(line.size() - at), 0, -1);
        const hb_codepoint_t next = hb_buffer_get_glyph_infos(buffer, nullptr)[0].codepoint;
        const auto category = hb_unicode_general_category(hb_unicode_funcs_get_default(), next);
        EXPECT_NE(category, HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK) << "break at " << at;
    }
    hb_buffer_destroy(buffer);
    EXPECT_NE(std::find(breaks.begin(), breaks.end(), std::string("ผู้ใช้").size()), breaks.end());
    EXPECT_EQ(text::line_break_offsets(""), std::vector<std::uint32_t>{0});
}

TEST(ClusterBreak, MarksStayWithTheirBase) {
    struct Case {
        std::string line;
        std::vector<std::uint32_t> breaks;
    };
    const Case cases[] = {
        {"ที่นี่", {9, 18}},               // a consonant with two marks over it, twice
        {"e\xCC\x81x", {3, 4}},           // e and a combining acute, then x
        {"ab", {1, 2}},
        {"", {0}},
    };
    for (const Case& c : cases) EXPECT_EQ(text::cluster_break_offsets(c.line), c.breaks) << c.line;
}

}  // namespace
