#include "platform/inflate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "result_checks.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Parts = std::vector<std::span<const unsigned char>>;

// zlib's level 9 of "The quick brown fox jumps over the lazy dog. " 20 times:
// a dynamic-Huffman block whose copies reach back across the whole text.
const Bytes fox_stream{
    0x78, 0xda, 0x0b, 0xc9, 0x48, 0x55, 0x28, 0x2c, 0xcd, 0x4c, 0xce, 0x56, 0x48, 0x2a, 0xca, 0x2f,
    0xcf, 0x53, 0x48, 0xcb, 0xaf, 0x50, 0xc8, 0x2a, 0xcd, 0x2d, 0x28, 0x56, 0xc8, 0x2f, 0x4b, 0x2d,
    0x52, 0x28, 0x01, 0x4a, 0xe7, 0x24, 0x56, 0x55, 0x2a, 0xa4, 0xe4, 0xa7, 0xeb, 0x29, 0x84, 0x8c,
    0x2a, 0x1e, 0x55, 0x3c, 0xaa, 0x98, 0xda, 0x8a, 0x01, 0x47, 0xa5, 0x43, 0x1c};

std::string fox_text() {
    std::string text;
    for (int i = 0; i < 20; ++i) text += "The quick brown fox jumps over the lazy dog. ";
    return text;
}

std::string as_text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(Inflate, AStreamInflatesWholeHoweverItsBytesAreSplit) {
    const std::string text = fox_text();
    // Every cut of the stream into two parts, and into parts of a byte each.
    for (std::size_t cut = 0; cut <= fox_stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        Bytes out(text.size());
        const std::span<const unsigned char> stream(fox_stream);
        const Parts parts{stream.first(cut), stream.subspan(cut)};
        ASSERT_TRUE(succeeded(platform::inflate_into(parts, out)));
        EXPECT_EQ(as_text(out), text);
    }
    Parts bytes;
    for (const unsigned char& byte : fox_stream) bytes.emplace_back(&byte, 1);
    Bytes out(text.size());
    ASSERT_TRUE(succeeded(platform::inflate_into(bytes, out)));
    EXPECT_EQ(as_text(out), text);
}

TEST(Inflate, OnlyWhatFillsTheBufferIsRead) {
    Bytes out(10);
    const Parts parts{fox_stream};
    ASSERT_TRUE(succeeded(platform::inflate_into(parts, out)));
    EXPECT_EQ(as_text(out), "The quick ");
}

TEST(Inflate, ADamagedOrShortStreamFails) {
    // A stream with a preset dictionary ("lazy dog"), which none is given.
    const Bytes needs_dictionary{0x78, 0xf9, 0x0e, 0x39, 0x03, 0x1b, 0xcb, 0x81, 0xd2,
                                 0x0a, 0x30, 0x06, 0x00, 0x39, 0x7d, 0x06, 0x55};
    Bytes bad_header = fox_stream;
    bad_header[1] ^= 0x01;  // the header's check bits no longer add up
    Bytes bad_block = fox_stream;
    bad_block[2] = 0xff;  // a reserved block type
    Bytes bad_check = fox_stream;
    bad_check.back() ^= 0x01;
    const Bytes cut_short(fox_stream.begin(), fox_stream.end() - 20);

    struct Case {
        const char* name;
        Bytes stream;
        std::size_t out_size;
        std::string_view message;
    };
    const std::size_t whole = fox_text().size();
    const Case cases[] = {
        {"more room than the stream fills", fox_stream, whole + 1, platform::inflate_short_message},
        {"the stream cut short", cut_short, whole, platform::inflate_short_message},
        {"no stream at all", {}, 1, platform::inflate_short_message},
        {"a damaged header", bad_header, whole, platform::inflate_damaged_message},
        {"a reserved block type", bad_block, whole, platform::inflate_damaged_message},
        {"a wrong check value", bad_check, whole + 1, platform::inflate_damaged_message},
        {"a preset dictionary", needs_dictionary, 17, platform::inflate_damaged_message},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(c.out_size);
        const Parts parts{c.stream};
        const platform::Status<> inflated = platform::inflate_into(parts, out);
        ASSERT_FALSE(inflated.ok());
        EXPECT_EQ(inflated.error().message, c.message);
    }
}

}  // namespace
