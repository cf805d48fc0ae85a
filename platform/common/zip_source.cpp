/*
 * Serves byte ranges of an archive from memory or from a file. Both public reads check the range
 * against the size, then branch on whether the file is open. File reads share one loop that drains
 * the read-ahead block and refills it, changing the block and the tracked position without a lock.
 */
#include "zip_source.h"

#include <algorithm>

namespace platform::zip::detail {

namespace {

// Headers are read in pieces of a few dozen bytes; whole blocks read ahead
// serve them. Reads of at least a block (entry data) skip the copy.
constexpr std::size_t read_ahead_bytes = 64 * 1024;

constexpr std::string_view short_message = "Premature end of file";

}  // namespace

Status<> ArchiveSource::read_at(std::uint64_t offset, std::span<unsigned char> out) {
    // Subtracting after the first test cannot wrap, as adding could: with size 100 and offset 90,
    // 10 bytes pass and 11 fail.
    if (offset > size_ || out.size() > size_ - offset) return fail(short_message);
    if (!file_.is_open()) {
        std::copy_n(bytes_.data() + offset, out.size(), out.data());
        return {};
    }
    return read_file_at(offset, out);
}

Status<> ArchiveSource::read_file_at(std::uint64_t offset, std::span<unsigned char> out) {
    while (!out.empty()) {
        const bool held = offset >= ahead_start_ && offset - ahead_start_ < ahead_.size();
        if (held) {
            const auto skip = static_cast<std::size_t>(offset - ahead_start_);
            // A range may straddle blocks: with 65536 bytes held from 0, 100 bytes at 65500 take
            // 36 here, then 64 after a refill at 65536.
            const std::size_t count = std::min(out.size(), ahead_.size() - skip);
            std::copy_n(ahead_.data() + skip, count, out.data());
            offset += count;
            out = out.subspan(count);
            continue;
        }
        const bool direct = out.size() >= read_ahead_bytes;
        if (!direct) ahead_.resize(read_ahead_bytes);
        const std::span<unsigned char> into = direct ? out : std::span<unsigned char>(ahead_);
        if (file_position_ != offset) {
            if (auto moved = file_.seek_to(offset); !moved) return moved.failure();
            file_position_ = offset;
        }
        auto done = file_.read_full(into);
        if (!done) {
            file_position_ = std::numeric_limits<std::uint64_t>::max();  // unknown after a failed read
            // A buffered read has already resized the block, so its bytes would otherwise count as
            // held.
            ahead_.clear();
            return done.failure();
        }
        file_position_ += *done;
        if (direct) {
            if (*done != out.size()) return fail(short_message);
            return {};
        }
        // Keeps only what was read; an empty block must fail below, or the loop would never end.
        ahead_.resize(*done);
        ahead_start_ = offset;
        if (*done == 0) return fail(short_message);
    }
    return {};
}

Result<std::span<const unsigned char>> ArchiveSource::view(std::uint64_t offset, std::size_t count,
                                                           std::vector<unsigned char>& scratch) {
    if (offset > size_ || count > size_ - offset) return fail(short_message);
    if (!file_.is_open()) {
        return bytes_.subspan(static_cast<std::size_t>(offset), count);
    }
    scratch.resize(count);
    if (auto read = read_file_at(offset, scratch); !read) return read.failure();
    // The result points into `scratch`, so it lasts only until that vector is resized or
    // destroyed.
    return std::span<const unsigned char>(scratch);
}

}  // namespace platform::zip::detail
