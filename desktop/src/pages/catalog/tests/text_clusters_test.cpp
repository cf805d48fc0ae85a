// Grapheme clusters of the search field: boundaries, snapping, and edits
// widened so that no Thai cluster is split.
#include <gtest/gtest.h>

#include "pages/catalog/text_clusters.h"

namespace catalog {
namespace {

// พื้นผิว: พ+ื+้ | น | ผ+ิ | ว (three bytes a letter).
constexpr std::string_view surface = "พื้นผิว";

// Offsets count bytes, so the first cluster, a consonant with two marks, ends at 9, while each
// Latin letter adds only 1. Empty text still yields the single boundary 0.
TEST(ClusterBoundaries, ThaiMarksStayWithTheirConsonant) {
    EXPECT_EQ(cluster_boundaries(surface), (std::vector<std::size_t>{0, 9, 12, 18, 21}));
    EXPECT_EQ(cluster_boundaries("ที่ab"), (std::vector<std::size_t>{0, 9, 10, 11}));
    EXPECT_EQ(cluster_boundaries(""), (std::vector<std::size_t>{0}));
}

TEST(SnapToCluster, InsideAClusterGoesToEitherEnd) {
    const std::vector<std::size_t> b = cluster_boundaries(surface);
    struct Case {
        std::size_t offset;
        Snap snap;
        std::size_t expected;
    };
    // Offset 3 lies 3 bytes from 0 and 6 from 9, so Nearest gives 0; offset 6 reverses the
    // distances and gives 9. Offset 15 is in the cluster from 12 to 18. Offset 30 is past the end
    // and is held to 21.
    const Case cases[] = {{3, Snap::Back, 0},     {3, Snap::Forward, 9},  {3, Snap::Nearest, 0}, {6, Snap::Nearest, 9},
                          {9, Snap::Back, 9},     {15, Snap::Back, 12},   {15, Snap::Forward, 18}, {30, Snap::Back, 21},
                          {0, Snap::Forward, 0}};
    for (const Case& c : cases) EXPECT_EQ(snap_to_cluster(b, c.offset, c.snap), c.expected) << c.offset;
}

TEST(SettleEdit, ADeletionInsideAClusterTakesTheWholeCluster) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
        std::size_t caret;
        std::string text;
        std::size_t settled_caret;
        bool changed;
    };
    // In the first case the 18-byte text loses bytes 15 to 18; the start snaps back to 12, which
    // leaves the first 12 bytes and the caret there. In the third, the texts part at byte 7,
    // inside a letter, so the start moves back to 6 and the removed stretch 6 to 9 widens to 0 to
    // 9. The cases that stand keep the caret they were given.
    const std::vector<Case> cases{
        {"backspace after ผิ takes ผ too", "พื้นผิ", "พื้นผ", 15, "พื้น", 12, true},
        {"backspace after ที่ takes the whole syllable", "ที่", "ที", 6, "", 0, true},
        {"backspace of a first cluster in the middle", "ที่ที่", "ทีที่", 6, "ที่", 0, true},
        {"delete before a cluster's mark", "พื้น", "ื้น", 0, "น", 0, true},
        {"a whole cluster deleted stands", "กข", "ข", 0, "ข", 0, false},
        {"a whole syllable deleted stands", "พื้นผิว", "นผิว", 0, "นผิว", 0, false},
        {"typing stands", "พ", "พื", 6, "พื", 6, false},
        {"a replacement stands", "ab", "ac", 2, "ac", 2, false},
        {"Latin letters are clusters of their own", "abc", "ac", 1, "ac", 1, false},
    };
    for (const Case& c : cases) {
        const SettledEdit settled = settle_edit(c.before, c.after, c.caret);
        EXPECT_EQ(settled.text, c.text) << c.name;
        EXPECT_EQ(settled.caret, c.settled_caret) << c.name;
        EXPECT_EQ(settled.changed, c.changed) << c.name;
    }
}

}  // namespace
}  // namespace catalog
