/*
 * Gathers a download's body into pieces of a fixed size and writes each to a file, counting the
 * bytes. accept takes the body as it arrives; settle, called after the transfer, writes the last
 * partial piece and turns the outcome into one Status. An error of the sink's own is kept in
 * failure_ and goes before the transport's.
 */
#include "platform/piece_file_sink.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace platform::https {

// A piece has at least one byte, since an empty piece_ would keep accept looping without using up
// the chunk. Its size is read from the options_ member, which must therefore be declared before
// piece_.
PieceFileSink::PieceFileSink(File& file, const CancelFlag& cancel, PieceFileOptions options)
    : file_(file),
      cancel_(cancel),
      options_(std::move(options)),
      piece_(std::max<std::size_t>(options_.piece_bytes, 1)) {}

std::optional<std::size_t> PieceFileSink::limit() const {
    if (status_ && *status_ != 200) return refused_body_bytes;
    // When size_t cannot hold the size, take_piece still checks the count against it.
    if (options_.size > std::numeric_limits<std::size_t>::max()) return std::nullopt;
    return static_cast<std::size_t>(options_.size);
}

bool PieceFileSink::accept(std::span<const unsigned char> chunk) {
    if (status_ != 200) return false;
    while (!chunk.empty()) {
        if (filled_ == 0 && cancelled()) return false;
        // With pieces of 4 bytes, a chunk of 10 writes two pieces and leaves 2 bytes for the next
        // call.
        const std::size_t taken = std::min(piece_.size() - filled_, chunk.size());
        std::copy_n(chunk.begin(), taken, piece_.begin() + static_cast<std::ptrdiff_t>(filled_));
        filled_ += taken;
        chunk = chunk.subspan(taken);
        if (filled_ == piece_.size() && !take_piece()) return false;
    }
    return true;
}

Status<> PieceFileSink::settle(const Result<Response, TransportError>& sent) {
    const PieceDownloadTexts& texts = options_.texts;
    if (failure_) return fail(*failure_);
    // A refusal is a refusal, however its body ended.
    if (status_ && *status_ != 200) return fail(texts.refused);
    if (!sent) {
        const TransportErrorKind kind = sent.error().kind;
        if (kind == TransportErrorKind::BodyTooLarge) return fail(texts.too_long);
        if (kind == TransportErrorKind::Cancelled && cancel_.raised()) return fail(texts.cancelled);
        return fail(status_ ? texts.interrupted : texts.failed);
    }
    if (sent->status != 200) return fail(texts.refused);
    // The last partial piece, then the read that found the end.
    if ((filled_ != 0 && !take_piece()) || cancelled()) return fail(*failure_);
    return {};
}

bool PieceFileSink::fail_with(std::string_view text) {
    failure_ = Error{std::string(text)};
    return false;
}

// fail_with returns false, so a raised flag both records the failure and yields true.
bool PieceFileSink::cancelled() { return cancel_.raised() && !fail_with(options_.texts.cancelled); }

bool PieceFileSink::take_piece() {
    if (cancelled()) return false;
    const std::span<const unsigned char> piece(piece_.data(), filled_);
    filled_ = 0;
    if (count_ > std::numeric_limits<std::uint64_t>::max() - piece.size()) return fail_with(options_.texts.overflow);
    count_ += piece.size();
    // Checked before the write, so no byte of a piece that passes options_.size reaches the file.
    if (count_ > options_.size) return fail_with(options_.texts.too_long);
    if (auto written = file_.write_all(piece); !written) {
        failure_ = Error(written.error());
        return false;
    }
    if (options_.on_piece) options_.on_piece(piece, count_);
    return true;
}

}  // namespace platform::https
