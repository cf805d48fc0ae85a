// A download body written to a new file in pieces of a fixed size: each whole
// piece is counted against the expected size, written, then handed to the
// caller (a running checksum, a progress report). The caller's texts name
// each failure, so that a download keeps the messages its users see.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/cancel.h"
#include "platform/files.h"
#include "platform/https.h"
#include "platform/result.h"

namespace platform::https {

struct PieceDownloadTexts {
    std::string_view cancelled;    // the cancel flag was raised
    std::string_view overflow;     // the byte count would wrap
    std::string_view too_long;     // more bytes than expected
    std::string_view refused;      // a status other than 200
    std::string_view failed;       // no answer at all
    std::string_view interrupted;  // the transfer broke off after its status
};

// The most bytes a reply of another status than 200 may announce: its body
// is never stored, whatever size the download expects.
inline constexpr std::size_t refused_body_bytes = 4'096;

struct PieceFileOptions {
    std::size_t piece_bytes = 65'536;
    std::uint64_t size = 0;  // the most bytes taken from a reply of status 200
    PieceDownloadTexts texts;
    // Each piece once it is in the file, with the count so far.
    std::function<void(std::span<const unsigned char> piece, std::uint64_t count)> on_piece;
};

class PieceFileSink final : public BodySink {
public:
    PieceFileSink(File& file, const CancelFlag& cancel, PieceFileOptions options);

    void begin(std::uint16_t status) override { status_ = status; }
    std::optional<std::size_t> limit() const override;
    bool accept(std::span<const unsigned char> chunk) override;

    // What `Agent::send` through this sink came to: on success the last
    // partial piece is written too and the cancel flag was not raised.
    Status<> settle(const Result<Response, TransportError>& sent);

    std::uint64_t count() const { return count_; }

private:
    bool cancelled();
    bool take_piece();
    bool fail_with(std::string_view text);

    File& file_;
    const CancelFlag& cancel_;
    PieceFileOptions options_;
    std::vector<unsigned char> piece_;
    std::size_t filled_ = 0;
    std::uint64_t count_ = 0;
    std::optional<std::uint16_t> status_;
    std::optional<Error> failure_;
};

}  // namespace platform::https
