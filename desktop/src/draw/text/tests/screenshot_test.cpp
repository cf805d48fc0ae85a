// The hard Thai strings drawn by the hub's widgets in a real window under
// Xvfb, cropped and compared with hb-view's renderings at the same size: every
// stroke and mark of one must lie within one pixel of the other. The
// toolkit's own unshaped label is drawn too and must fail the same check,
// which shows the check can see a sunken or misplaced mark. The screenshot, the crops
// and the references stay in the build folder.
#include <gtest/gtest.h>
#include <hb.h>
#include <imgui.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "draw/text/text_layer.h"
#include "hard_thai.h"
#include "hb_tools.h"
#include "result_checks.h"

namespace {

namespace fs = std::filesystem;

// Ink coverage, 0 to 1, row by row.
struct Ink {
    int width = 0;
    int height = 0;
    std::vector<float> value;

    float at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0.0f;
        return value[static_cast<std::size_t>(y * width + x)];
    }
    bool inked(int x, int y) const { return at(x, y) >= 0.5f; }
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> grey;
};

Image load_grey(const fs::path& path) {
    Image image;
    int channels = 0;
    unsigned char* data = stbi_load(path.c_str(), &image.width, &image.height, &channels, 1);
    if (!data) return image;
    image.grey.assign(data, data + image.width * image.height);
    stbi_image_free(data);
    return image;
}

void save_ink(const Ink& ink, const fs::path& path) {
    std::vector<unsigned char> grey;
    for (const float v : ink.value) grey.push_back(static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)));
    stbi_write_png(path.c_str(), ink.width, ink.height, 1, grey.data(), ink.width);
}

// The screenshot's box with a margin, as coverage of the text colour over
// the box's own background (its most common shade).
Ink crop(const Image& shot, int left, int top, int right, int bottom, int margin) {
    Ink ink;
    left -= margin;
    top -= margin;
    ink.width = right - left + margin;
    ink.height = bottom - top + margin;
    std::vector<int> histogram(256, 0);
    for (int y = 0; y < ink.height; ++y) {
        for (int x = 0; x < ink.width; ++x) ++histogram[shot.grey[static_cast<std::size_t>((top + y) * shot.width + left + x)]];
    }
    const auto background = static_cast<float>(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    constexpr float text = 246.0f;  // rgb(242,247,255) as grey
    for (int y = 0; y < ink.height; ++y) {
        for (int x = 0; x < ink.width; ++x) {
            const float v = shot.grey[static_cast<std::size_t>((top + y) * shot.width + left + x)];
            ink.value.push_back(std::clamp((v - background) / (text - background), 0.0f, 1.0f));
        }
    }
    return ink;
}

struct Comparison {
    double screenshot_near = 0;  // share of the screenshot's ink within one pixel of the reference's
    double reference_near = 0;   // and the other way round
    int contour_misses = 0;      // columns whose top or bottom ink differs by more than one pixel
};

double share_near(const Ink& a, const Ink& b, int dx, int dy) {
    int inked = 0;
    int near = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (!a.inked(x, y)) continue;
            ++inked;
            bool found = false;
            for (int ny = -1; ny <= 1 && !found; ++ny) {
                for (int nx = -1; nx <= 1 && !found; ++nx) found = b.inked(x + dx + nx, y + dy + ny);
            }
            near += found ? 1 : 0;
        }
    }
    return inked == 0 ? 0.0 : static_cast<double>(near) / inked;
}

// The top-left corner of the ink.
std::pair<int, int> ink_corner(const Ink& ink) {
    int left = ink.width;
    int top = ink.height;
    for (int y = 0; y < ink.height; ++y) {
        for (int x = 0; x < ink.width; ++x) {
            if (ink.inked(x, y)) left = std::min(left, x), top = std::min(top, y);
        }
    }
    return {left, top};
}

struct Offset {
    int dx = 0;
    int dy = 0;
};

// Where a column's ink begins, from the top or from the bottom: the row at
// which half a pixel of coverage has been met, between rows by
// interpolation so that anti-aliasing does not jump it by a whole pixel.
// Absent (negative) for a column with less than `least` coverage in all.
double column_edge(const Ink& ink, int x, bool top, float least) {
    float total = 0;
    for (int y = 0; y < ink.height; ++y) total += ink.at(x, y);
    if (total < least) return -1;
    float sum = 0;
    for (int i = 0; i < ink.height; ++i) {
        const int y = top ? i : ink.height - 1 - i;
        const float v = ink.at(x, y);
        if (sum + v >= 0.5f) {
            const double into = (0.5f - sum) / v;
            return top ? y + into : y + 1 - into;
        }
        sum += v;
    }
    return -1;
}

// Marks live on the upper and lower edges of the ink: a tone mark sunk into
// its vowel or a lower vowel moved shows as a column of `a` whose top or
// bottom is more than a pixel from `b`'s in the same or a neighbouring column.
int contour_misses(const Ink& a, const Ink& b, Offset offset) {
    int misses = 0;
    for (int x = 0; x < a.width; ++x) {
        for (const bool top : {true, false}) {
            const double edge = column_edge(a, x, top, 1.0f);
            if (edge < 0) continue;
            double nearest = 1e9;
            for (int nx = -1; nx <= 1; ++nx) {
                const double other = column_edge(b, x - offset.dx + nx, top, 0.5f);
                if (other >= 0) nearest = std::min(nearest, std::abs(other + offset.dy - edge));
            }
            if (nearest > 1.0) ++misses;
        }
    }
    return misses;
}

// Lays `b` over `a` where the two agree best, near where their ink starts
// (the references have margins of their own).
Offset align(const Ink& a, const Ink& b) {
    const auto [a_left, a_top] = ink_corner(a);
    const auto [b_left, b_top] = ink_corner(b);
    double best = -1;
    int best_dx = 0;
    int best_dy = 0;
    for (int dy = a_top - b_top - 4; dy <= a_top - b_top + 4; ++dy) {
        for (int dx = a_left - b_left - 4; dx <= a_left - b_left + 4; ++dx) {
            double overlap = 0;
            for (int y = 0; y < a.height; ++y) {
                for (int x = 0; x < a.width; ++x) {
                    const float v = a.value[static_cast<std::size_t>(y * a.width + x)];
                    if (v > 0.0f) overlap += std::min(v, b.at(x - dx, y - dy));
                }
            }
            if (overlap > best) best = overlap, best_dx = dx, best_dy = dy;
        }
    }
    return {best_dx, best_dy};
}

Comparison compare_both(const Ink& shot, const Ink& reference) {
    const Offset offset = align(shot, reference);
    const Offset back{-offset.dx, -offset.dy};
    return {share_near(shot, reference, -offset.dx, -offset.dy), share_near(reference, shot, offset.dx, offset.dy),
            contour_misses(shot, reference, offset) + contour_misses(reference, shot, back)};
}

struct Sample {
    std::size_t string = 0;
    std::string widget;
    text::FontKey font;
    int left = 0, top = 0, right = 0, bottom = 0;
};

std::vector<Sample> read_samples(const fs::path& path) {
    std::vector<Sample> samples;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Sample s;
        int family = 0;
        fields >> s.string >> s.widget >> s.font.size >> family >> s.left >> s.top >> s.right >> s.bottom;
        s.font.family = static_cast<text::Family>(family);
        if (fields) samples.push_back(s);
    }
    return samples;
}

// Where hb-view puts the baseline below its top margin: the face's ascender, in pixels.
double ascender(text::Face face, int scale) {
    const auto data = text::face_data(face);
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(data.data()), static_cast<unsigned>(data.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* hb_face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(hb_face);
    hb_font_set_scale(font, scale, scale);
    hb_font_extents_t extents{};
    hb_font_get_h_extents(font, &extents);
    hb_font_destroy(font);
    hb_face_destroy(hb_face);
    hb_blob_destroy(blob);
    return extents.ascender / 64.0;
}

// hb-view's rendering of the whole string: each run in its face, laid at
// the pen position hb-shape gives it, the runs' baselines on one line.
Ink reference_ink(text_test::FaceFiles& faces, text::TextLayer& layer, const text_test::HardString& hard,
                  text::FontKey font, const fs::path& folder) {
    constexpr int margin = 8;
    const text::FamilyFaces family = text::family_faces(font.family);
    struct Piece {
        int x;
        double ascender;
        Image image;
    };
    std::vector<Piece> pieces;
    int pen = 0;
    for (std::size_t run = 0; run < hard.runs.size(); ++run) {
        const text::Face face = run % 2 == 0 ? family.thai : family.latin;
        const int scale = layer.harfbuzz_scale(font, face);
        const int start = pen;
        text_test::hb_shape(faces, face, scale, hard.runs[run], pen);
        const fs::path png = folder / ("run" + std::to_string(run) + ".png");
        EXPECT_TRUE(text_test::hb_view(faces, face, scale, hard.runs[run], margin, png));
        pieces.push_back({static_cast<int>(std::lround(start / 64.0)), ascender(face, scale), load_grey(png)});
    }
    double top_ascender = 0;
    for (const Piece& piece : pieces) top_ascender = std::max(top_ascender, piece.ascender);
    Ink ink;
    for (const Piece& piece : pieces) {
        const int down = static_cast<int>(std::lround(top_ascender - piece.ascender));
        ink.width = std::max(ink.width, piece.x + piece.image.width);
        ink.height = std::max(ink.height, down + piece.image.height);
    }
    ink.value.assign(static_cast<std::size_t>(ink.width * ink.height), 0.0f);
    for (const Piece& piece : pieces) {
        const Image& image = piece.image;
        const int down = static_cast<int>(std::lround(top_ascender - piece.ascender));
        for (int y = 0; y < image.height; ++y) {
            for (int i = 0; i < image.width; ++i) {
                float& v = ink.value[static_cast<std::size_t>((y + down) * ink.width + piece.x + i)];
                v = std::max(v, image.grey[static_cast<std::size_t>(y * image.width + i)] / 255.0f);
            }
        }
    }
    return ink;
}

TEST(Screenshot, WidgetsDrawTheHardStringsAsHbViewDoes) {
    const fs::path folder = fs::path(TEXT_ARTIFACTS) / "thai-screenshot";
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The software GL driver leaves a few allocations behind after it is
    // unloaded, where no suppression can name it; the layer's own memory is
    // checked by the in-process tests.
    const text_test::ChildOutput window = text_test::run_child(
        {"env", "LSAN_OPTIONS=detect_leaks=0", "xvfb-run", "-a", "-s", "-screen 0 1280x800x24", THAI_WINDOW,
         folder.string()});
    ASSERT_EQ(window.status, 0) << window.output;
    const Image shot = load_grey(folder / "screenshot.png");
    ASSERT_GT(shot.width, 0);
    const std::vector<Sample> samples = read_samples(folder / "samples.tsv");
    ASSERT_EQ(samples.size(), text_test::hard_thai().size() * 5);

    ImFontAtlas atlas;
    auto layer = text::TextLayer::create(atlas, text::hub_fonts);
    ASSERT_TRUE(succeeded(layer));
    text_test::FaceFiles faces;
    ASSERT_TRUE(faces.ready());

    for (const Sample& sample : samples) {
        const text_test::HardString& hard = text_test::hard_thai()[sample.string];
        SCOPED_TRACE(sample.widget + " " + hard.text);
        const std::string name = std::to_string(sample.string) + "-" + sample.widget;
        const fs::path pieces = folder / name;
        fs::create_directories(pieces);
        const Ink drawn = crop(shot, sample.left, sample.top, sample.right, sample.bottom, 5);
        const Ink reference = reference_ink(faces, **layer, hard, sample.font, pieces);
        save_ink(drawn, folder / (name + "-window.png"));
        save_ink(reference, folder / (name + "-hb-view.png"));
        // Side by side, for a reader of the artifacts.
        text_test::run_child({"convert", (folder / (name + "-window.png")).string(),
                              (folder / (name + "-hb-view.png")).string(), "-background", "gray30", "-splice",
                              "0x4", "-append", "-scale", "400%", (folder / (name + "-compare.png")).string()});

        const Comparison result = compare_both(drawn, reference);
        std::printf("%-10s %zu  window near hb-view %.3f, hb-view near window %.3f, contour misses %d\n",
                    sample.widget.c_str(), sample.string, result.screenshot_near, result.reference_near,
                    result.contour_misses);
        // Anti-aliasing at the sides of glyphs leaves a column or two a little further off.
        const bool matches =
            result.screenshot_near >= 0.97 && result.reference_near >= 0.97 && result.contour_misses <= 2;
        if (sample.widget.starts_with("unshaped")) {
            // The toolkit alone sinks tone marks into the vowels below them
            // and leaves marks against tall strokes: the check must see it.
            // (The mixed label has no such pair.)
            if (sample.string <= 3) {
                EXPECT_FALSE(matches);
            }
        } else {
            EXPECT_TRUE(matches);
        }
    }
}

}  // namespace
