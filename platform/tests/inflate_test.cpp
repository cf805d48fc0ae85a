#include "platform/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "result_checks.h"

namespace platform {
namespace {

std::vector<std::uint8_t> compressed(const std::vector<std::uint8_t>& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<std::uint8_t> out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

TEST(Inflate, AStreamFillsItsBufferExactlyOrFails) {
    std::vector<std::uint8_t> data(100000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * i) % 251);
    const std::vector<std::uint8_t> stream = compressed(data);
    auto part = [&stream](std::size_t from, std::size_t to) {
        return std::vector<std::uint8_t>(stream.begin() + static_cast<std::ptrdiff_t>(from),
                                         stream.begin() + static_cast<std::ptrdiff_t>(to));
    };
    std::vector<std::uint8_t> flipped = stream;
    flipped[flipped.size() / 2] ^= 0x10U;
    std::vector<std::uint8_t> wrong_checksum = stream;
    wrong_checksum.back() ^= 0x01U;
    std::vector<std::uint8_t> trailing = stream;
    trailing.push_back(0);

    struct Case {
        std::string name;
        std::vector<std::vector<std::uint8_t>> pieces;
        std::size_t out_size;
        std::string_view error;  // empty: fills the buffer with `data`
    };
    const std::size_t n = stream.size();
    const std::vector<Case> cases{
        {"one piece", {stream}, data.size(), {}},
        {"pieces at odd places", {part(0, 1), part(1, 7), {}, part(7, n / 3), part(n / 3, n)}, data.size(), {}},
        {"a buffer too large", {stream}, data.size() + 1, inflate_size_message},
        {"a buffer too small", {stream}, data.size() - 1, inflate_size_message},
        {"cut short", {part(0, n - 9)}, data.size(), inflate_size_message},
        {"bytes after the end", {trailing}, data.size(), inflate_size_message},
        {"a piece after the end", {stream, {1}}, data.size(), inflate_size_message},
        {"damaged", {flipped}, data.size(), inflate_damaged_message},
        {"wrong checksum", {wrong_checksum}, data.size(), inflate_damaged_message},
        {"nothing", {}, data.size(), inflate_size_message},
    };
    for (const Case& c : cases) {
        std::vector<std::span<const std::uint8_t>> pieces(c.pieces.begin(), c.pieces.end());
        std::vector<std::uint8_t> out(c.out_size);
        const Status<> status = inflate_exact(pieces, out);
        if (c.error.empty()) {
            EXPECT_TRUE(succeeded(status)) << c.name;
            EXPECT_EQ(out, data) << c.name;
        } else {
            ASSERT_FALSE(status.ok()) << c.name;
            EXPECT_EQ(status.error().message, c.error) << c.name;
        }
    }
}

}  // namespace
}  // namespace platform
