/*
 * Checks SHA-256 over whole strings, over input fed in pieces and over files. The one-shot
 * function is first held against known digests, then serves as the reference for the file tests,
 * so a fault in it would show in the vectors first.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Sha256, KnownVectors) {
    struct Case { std::string input; std::string hex; };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.size());
        EXPECT_EQ(platform::sha256_hex(c.input), c.hex) << c.input.size();
        const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(c.input.data()),
                                                   c.input.size());
        // The same input goes through the overload for raw bytes, which must agree with the one
        // for text.
        EXPECT_EQ(platform::sha256_hex(bytes), c.hex);
    }
}

TEST(Sha256, PiecesGiveTheSameDigestAndFinishStartsOver) {
    const std::string million(1'000'000, 'a');
    platform::Sha256 hash;
    // Uneven pieces, as a file read would give, including an empty one.
    std::size_t pos = 0;
    // After 0, 1 and 63 bytes exactly one 64-byte block is full, so the large piece starts on a
    // block boundary; the 7 bytes leave the next update starting inside a block.
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{65536}, std::size_t{7}}) {
        hash.update(std::string_view(million).substr(pos, piece));
        pos += piece;
    }
    while (pos < million.size()) {
        // 65,607 bytes are consumed by now, so 14 full pieces follow and the minimum cuts the last
        // one to 16,889 bytes.
        const std::size_t piece = std::min<std::size_t>(65536, million.size() - pos);
        hash.update(std::string_view(million).substr(pos, piece));
        pos += piece;
    }
    EXPECT_EQ(hash.finish_hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // Nothing resets the object in between: finish_hex() must have done so, or the million letters
    // would still count.
    hash.update("abc");
    const platform::Sha256Digest digest = hash.finish();
    EXPECT_EQ(digest[0], 0xba);
    EXPECT_EQ(digest[31], 0xad);
    // No update since the last finish, so this is the digest of empty input.
    EXPECT_EQ(hash.finish_hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace

#include "result_checks.h"
#include "scratch.h"

namespace {

class Sha256File : public platform_test::ScratchTest {};

TEST_F(Sha256File, HashesTheWholeFileAcrossPieceBoundaries) {
    // Sizes around the 64 KiB piece, so that a lost or repeated piece shows.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65'535}, std::size_t{65'536},
                             std::size_t{65'537}, std::size_t{3 * 65'536 + 11}}) {
        std::string bytes(size, '\0');
        // The pattern repeats every 251 bytes, which does not divide 65,536. Neighbouring pieces
        // thus differ (their first bytes are 12 apart modulo 251), and a piece read twice or out
        // of order changes the digest.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + size) % 251);
        const auto path = dir() / ("file-" + std::to_string(size));
        write_text(path, bytes);
        auto hex = platform::sha256_file_hex(path);
        EXPECT_TRUE(succeeded(hex)) << size;
        if (!hex) continue;
        EXPECT_EQ(*hex, platform::sha256_hex(bytes)) << size;
    }
}

}  // namespace
