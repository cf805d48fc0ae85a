// The piece-by-piece file sink, fed by hand as a transfer would feed it: what
// reaches the file and the caller, and which text each way of failing gives.
#include "platform/piece_file_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "result_checks.h"
#include "scratch.h"

namespace {

using platform::https::PieceFileSink;
using platform::https::Response;
using platform::https::TransportError;
using platform::https::TransportErrorKind;

constexpr std::size_t piece_size = 16;

// Each text is different, so the message alone shows which way of failing the sink settled on.
const platform::https::PieceDownloadTexts texts{.cancelled = "cancelled",
                                                .overflow = "overflow",
                                                .too_long = "too long",
                                                .refused = "refused",
                                                .failed = "failed",
                                                .interrupted = "interrupted"};

std::string body_of(std::size_t size) {
    std::string body(size, '\0');
    // The letters repeat every 26 bytes and a piece has 16, so neighbouring pieces differ: they
    // start with 'a', 'q', 'g'. A swapped or repeated piece therefore shows up in the comparison.
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 26);
    return body;
}

// A view into `text`, which must outlive it; the caller keeps from + length within the string.
std::span<const unsigned char> bytes(const std::string& text, std::size_t from, std::size_t length) {
    return {reinterpret_cast<const unsigned char*>(text.data()) + from, length};
}

platform::Result<Response, TransportError> answered(std::uint16_t status) { return Response{status, {}, {}}; }
platform::Result<Response, TransportError> broken(TransportErrorKind kind) {
    return platform::fail(TransportError{kind, platform::https::IoKind::None, {}});
}

class PieceFileSinkTest : public platform_test::ScratchTest {
protected:
    struct Run {
        platform::Status<> settled;
        // Running totals, not piece lengths: a body of 17 bytes gives 16, then 17.
        std::vector<std::uint64_t> counts;  // one per piece handed on
        std::string pieces;                 // what was handed on
        std::string file;
    };

    // A body of `size` bytes in chunks of `chunk`, against a limit of `limit`.
    Run run(std::size_t size, std::size_t chunk, std::uint64_t limit, std::uint16_t status = 200,
            const platform::CancelFlag& cancel = platform::CancelFlag()) {
        Run out;
        const auto path = dir() / "body";
        // Every run creates the same name anew, so a test that runs again removes the file first.
        auto file = platform::File::open(path, {platform::OpenMode::CreateNew, platform::FinalLink::Refuse});
        EXPECT_TRUE(succeeded(file));
        PieceFileSink sink(*file, cancel,
                           {.piece_bytes = piece_size,
                            .size = limit,
                            .texts = texts,
                            .on_piece = [&](std::span<const unsigned char> p, std::uint64_t count) {
                                out.counts.push_back(count);
                                out.pieces.append(reinterpret_cast<const char*>(p.data()), p.size());
                            }});
        sink.begin(status);
        const std::string body = body_of(size);
        bool taken = true;
        // Feeding stops at the first refused chunk, as a transfer would stop; std::min cuts the
        // last chunk to what is left of the body.
        for (std::size_t at = 0; at < size && taken; at += chunk) {
            taken = sink.accept(bytes(body, at, std::min(chunk, size - at)));
        }
        // A refused chunk reaches settle as a plain Cancelled, whatever the reason for it. The
        // sink has to remember why it refused in order to give the right text.
        out.settled = sink.settle(taken ? answered(status) : broken(TransportErrorKind::Cancelled));
        // Closed only after settle, which may still have a short last piece to write, and before
        // the file is read back.
        file->close();
        out.file = read_text(path);
        return out;
    }
};

TEST_F(PieceFileSinkTest, WholePiecesThenTheLastShortOneReachTheFileAndTheCallerInOrder) {
    struct Case {
        std::size_t size;
        std::size_t chunk;
        std::vector<std::uint64_t> counts;
    };
    // The last case is 53 bytes in chunks of 40 and 13. The first chunk holds two pieces and 8
    // bytes more; the second adds 8 to complete the third piece and leaves 5, hence 16, 32, 48,
    // 53. An empty body hands on nothing and still succeeds.
    const Case cases[] = {
        {0, 7, {}},
        {1, 7, {1}},
        {piece_size - 1, 7, {piece_size - 1}},
        {piece_size, 1, {piece_size}},
        {piece_size + 1, piece_size, {piece_size, piece_size + 1}},
        {3 * piece_size + 5, 40, {piece_size, 2 * piece_size, 3 * piece_size, 3 * piece_size + 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes in chunks of " << c.chunk);
        // The limit equals the size, so a body that just reaches its limit must pass.
        const Run r = run(c.size, c.chunk, c.size);
        EXPECT_TRUE(succeeded(r.settled));
        if (!r.settled) continue;
        EXPECT_EQ(r.counts, c.counts);
        EXPECT_EQ(r.file, body_of(c.size));
        EXPECT_EQ(r.pieces, r.file);
        std::filesystem::remove(dir() / "body");
    }
}

TEST_F(PieceFileSinkTest, EachWayOfFailingGivesItsText) {
    // One byte past the limit: the piece that holds it is never written.
    Run r = run(2 * piece_size + 1, 5, 2 * piece_size);
    ASSERT_FALSE(r.settled);
    EXPECT_EQ(r.settled.error().message, "too long");
    // The last chunk carries bytes 30 to 32: two that complete the second piece and the one too
    // many. Both whole pieces must still be in the file.
    EXPECT_EQ(r.file, body_of(2 * piece_size));
    std::filesystem::remove(dir() / "body");

    // A raised flag stops the body before its next piece.
    platform::CancelFlag cancel;
    cancel.raise();
    // The 16 bytes would make one whole piece, so the empty file shows that the flag is heeded
    // before the write.
    r = run(piece_size, 4, piece_size, 200, cancel);
    ASSERT_FALSE(r.settled);
    EXPECT_EQ(r.settled.error().message, "cancelled");
    EXPECT_TRUE(r.file.empty());
    std::filesystem::remove(dir() / "body");

    // Another status takes no body.
    r = run(4, 4, piece_size, 404);
    ASSERT_FALSE(r.settled);
    EXPECT_EQ(r.settled.error().message, "refused");
    EXPECT_TRUE(r.file.empty());
}

// The expected size caps a reply of 200 only; any other reply has its own small cap.
TEST_F(PieceFileSinkTest, TheLimitFollowsTheStatus) {
    auto file = platform::File::open(dir() / "body", {platform::OpenMode::CreateNew, platform::FinalLink::Refuse});
    ASSERT_TRUE(succeeded(file));
    // 1,048,576 bytes; it has to differ from refused_body_bytes, or the check could not tell the
    // two caps apart.
    const std::uint64_t size = 1u << 20;
    const std::uint16_t statuses[] = {200, 404, 500};
    for (const std::uint16_t status : statuses) {
        SCOPED_TRACE(status);
        PieceFileSink sink(*file, platform::CancelFlag(), {.piece_bytes = piece_size, .size = size, .texts = texts, .on_piece = {}});
        sink.begin(status);
        EXPECT_EQ(sink.limit(), status == 200 ? size : platform::https::refused_body_bytes);
    }
}

TEST_F(PieceFileSinkTest, TransportFailuresAreNamedByHowFarTheTransferCame) {
    struct Case {
        const char* name;
        std::optional<std::uint16_t> status;  // none: no reply at all
        TransportErrorKind kind;
        const char* text;
    };
    // With a status other than 200, "refused" wins over whatever broke the transfer. With 200,
    // only BodyTooLarge has a text of its own here.
    const Case cases[] = {
        {"no reply", std::nullopt, TransportErrorKind::ConnectFailed, "failed"},
        {"broken off", 200, TransportErrorKind::Io, "interrupted"},
        {"timed out in the body", 200, TransportErrorKind::TimedOut, "interrupted"},
        {"past the announced limit", 200, TransportErrorKind::BodyTooLarge, "too long"},
        {"a refused status, then cut", 500, TransportErrorKind::Io, "refused"},
        {"a refused status with a long body", 404, TransportErrorKind::BodyTooLarge, "refused"},
        {"stopped, flag down", 200, TransportErrorKind::Cancelled, "interrupted"},
    };
    // Never raised, so a transfer that reports Cancelled counts as interrupted: the "cancelled"
    // text belongs to a raised flag.
    const platform::CancelFlag cancel;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Named after the case, so each one creates its own file and nothing has to be removed in
        // between.
        auto file = platform::File::open(dir() / c.name, {platform::OpenMode::CreateNew, platform::FinalLink::Refuse});
        EXPECT_TRUE(succeeded(file));
        if (!file) continue;
        PieceFileSink sink(*file, cancel, {.piece_bytes = piece_size, .size = piece_size, .texts = texts, .on_piece = {}});
        // Leaving begin out is how the sink learns that no reply came.
        if (c.status) sink.begin(*c.status);
        const auto settled = sink.settle(broken(c.kind));
        EXPECT_FALSE(settled);
        if (settled) continue;
        EXPECT_EQ(settled.error().message, c.text);
    }
}

}  // namespace
