/*
 * Loads the font manifest built into the program and checks its totals, then feeds the loader
 * altered copies of the same text. Each copy starts from the valid text and usually changes one
 * spot, so a refusal can be put down to that change. The expected result is either a successful
 * load or one exact error text, and the last test breaks two entries at once to fix which error is
 * reported first.
 */
#include "font_pack/font_manifest.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "result_checks.h"

namespace font_pack {
namespace {

TEST(FontManifest, BuiltInTextLoadsWithThePacksShape) {
    EXPECT_EQ(built_in_manifest_text().size(), 203'612u);
    EXPECT_TRUE(built_in_manifest_text().ends_with("}\n"));
    EXPECT_EQ(built_in_archive_digest().size(), 64u);
    EXPECT_EQ(built_in_archive_digest().find_first_not_of("0123456789abcdef"), std::string_view::npos);
    auto manifest = load_font_manifest();
    ASSERT_TRUE(succeeded(manifest));
    EXPECT_EQ(manifest->family_count, 34u);
    EXPECT_EQ(manifest->font_file_count, 259u);
    ASSERT_EQ(manifest->files.size(), 327u);
    // The type of the start value is the type of the sum, so a plain 0 would add up in int.
    const auto total = std::accumulate(manifest->files.begin(), manifest->files.end(), std::uint64_t{0},
                                       [](std::uint64_t sum, const Entry& e) { return sum + e.bytes; });
    EXPECT_EQ(total, 47'292'743u);
    const Entry* anuphan = find_font_entry(manifest->files, "families/anuphan/Anuphan[wght].ttf");
    ASSERT_NE(anuphan, nullptr);
    EXPECT_EQ(anuphan->bytes, 231'712u);
    EXPECT_EQ(anuphan->kind, "font");
    // Lookup respects case: the same path with a small "a" in the file name finds nothing.
    EXPECT_EQ(find_font_entry(manifest->files, "families/anuphan/anuphan[wght].ttf"), nullptr);
}

TEST(FontManifest, Sha256HexIsLowercase) {
    const std::string text = "abc";
    EXPECT_EQ(sha256_hex(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size())),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The text with the first occurrence of `from` replaced.
std::string changed(std::string_view from, std::string_view to,
                    std::string text = std::string(built_in_manifest_text())) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// These patterns must match the manifest's text to the character, spaces included. Since only the
// first occurrence is replaced, they change the first entry.
constexpr std::string_view first_path = R"("path": "families/anuphan/Anuphan[wght].ttf")";
constexpr std::string_view first_bytes = R"("bytes": 231712)";
constexpr std::string_view first_kind = R"("kind": "font")";

struct LoaderCase {
    const char* name;
    std::string text;
    std::string_view error;  // empty: loads
};

TEST(FontManifest, LoaderRefusesEveryBrokenRule) {
    auto manifest = load_font_manifest();
    ASSERT_TRUE(succeeded(manifest));
    // The digest serves as a search pattern in the manifest text, so it is read from the loaded
    // entry and not written out here.
    const std::string first_digest = manifest->files[0].sha256;
    const std::string second_path = R"("path": ")" + manifest->files[1].path + "\"";
    std::string upper = first_digest;
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // 47,292,743 + 7,233,209 = 54,525,952, the size limit itself.
    const LoaderCase cases[] = {
        {"family count", changed(R"("familyCount": 34)", R"("familyCount": 33)"), invalid_manifest_message},
        {"font file count", changed(R"("fontFileCount": 259)", R"("fontFileCount": 258)"), invalid_manifest_message},
        {"backslash", changed(first_path, R"("path": "families\\anuphan\\A.ttf")"), invalid_entry_message},
        {"colon", changed(first_path, R"("path": "families/anuphan/A:b.ttf")"), invalid_entry_message},
        {"dot dot", changed(first_path, R"("path": "families/../anuphan/A.ttf")"), invalid_entry_message},
        {"leading dot", changed(first_path, R"("path": "families/anuphan/.A.ttf")"), invalid_entry_message},
        {"absolute", changed(first_path, R"("path": "/families/anuphan/A.ttf")"), invalid_entry_message},
        {"other root", changed(first_path, R"("path": "fonts/anuphan/A.ttf")"), invalid_entry_message},
        {"nul", changed(first_path, R"("path": "families/anuphan/A\u0000.ttf")"), invalid_entry_message},
        {"repeated", changed(first_path, second_path), invalid_entry_message},
        {"empty file", changed(first_bytes, R"("bytes": 0)"), invalid_entry_message},
        {"over 8 MiB", changed(first_bytes, R"("bytes": 8388609)"), invalid_entry_message},
        {"short digest", changed(first_digest, first_digest.substr(1)), invalid_entry_message},
        {"kind", changed(first_kind, R"("kind": "Font")"), invalid_kind_message},
        // The largest file made smaller by what the first one grows.
        {"8 MiB", changed(first_bytes, R"("bytes": 8388608)", changed(R"("bytes": 5079424)", R"("bytes": 4155737)")),
         {}},
        {"capital digest", changed(first_digest, upper), {}},
        {"at the limit", changed(first_bytes, R"("bytes": 7464921)"), {}},
        {"over the limit", changed(first_bytes, R"("bytes": 7464922)"), pack_too_large_message},
        {"repeated key", changed(R"("familyCount": 34)", R"("familyCount": 34, "familyCount": 34)"),
         "Duplicate key in JSON object"},
        {"missing member", changed(first_kind, R"("kinds": "font")"), "Missing key in JSON record"},
    };
    // The size cases traced: the first file has 231,712 bytes, and 231,712 + 7,233,209 =
    // 7,464,921, which just fits, while one byte more is refused. In the "8 MiB" case the first
    // file grows by 8,156,896, giving 55,449,639 in all. Cutting the other file from 5,079,424 to
    // 4,155,737 takes off 923,687, which lands on 54,525,952 again. So both the file limit and the
    // pack limit are met exactly, and both are inclusive.
    for (const LoaderCase& c : cases) {
        auto loaded = load_font_manifest_text(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(succeeded(loaded)) << c.name;
        } else {
            EXPECT_FALSE(loaded) << c.name;
            if (loaded) continue;
            EXPECT_EQ(loaded.error().message, c.error) << c.name;
        }
    }
}

TEST(FontManifest, TheFirstBrokenEntryDecides) {
    // A path rule broken in the first entry and a kind broken in the second.
    auto manifest = load_font_manifest();
    ASSERT_TRUE(succeeded(manifest));
    std::string text = changed(first_path, R"("path": "families\\x.ttf")");
    // The inner search finds the first kind, and starting one character after it makes the outer
    // search stop at the second.
    const std::size_t second = text.find(R"("kind": "font")", text.find(R"("kind": "font")") + 1);
    ASSERT_NE(second, std::string::npos);
    // The pattern is 14 characters long, as is its replacement, so nothing after it shifts.
    text.replace(second, 14, R"("kind": "Font")");
    auto loaded = load_font_manifest_text(text);
    ASSERT_FALSE(loaded);
    // A loader that checked the kinds of all entries before their paths would report the kind
    // here; the path error shows that the first entry is judged before the second one's kind.
    EXPECT_EQ(loaded.error().message, invalid_entry_message);
}

}  // namespace
}  // namespace font_pack
