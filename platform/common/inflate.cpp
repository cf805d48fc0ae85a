#include "platform/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace platform {
namespace {

// zlib counts in uInt; a larger piece goes in parts.
constexpr std::size_t max_step = std::numeric_limits<uInt>::max();

uInt step_of(std::size_t left) { return static_cast<uInt>(std::min(left, max_step)); }

class Inflater {
public:
    Inflater() = default;
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    ~Inflater() {
        if (started_) inflateEnd(&stream_);
    }

    bool start() { return started_ = inflateInit(&stream_) == Z_OK; }
    z_stream& stream() { return stream_; }

private:
    z_stream stream_{};
    bool started_ = false;
};

}  // namespace

Status<> inflate_exact(std::span<const std::span<const std::uint8_t>> pieces, std::span<std::uint8_t> out) {
    Inflater inflater;
    if (!inflater.start()) return fail(inflate_damaged_message);
    z_stream& z = inflater.stream();
    std::size_t written = 0;
    bool ended = false;
    for (std::span<const std::uint8_t> piece : pieces) {
        std::size_t read = 0;
        while (read < piece.size()) {
            if (ended) return fail(inflate_size_message);  // bytes after the stream's end
            // zlib takes non-const input pointers but never writes through them.
            z.next_in = const_cast<Bytef*>(piece.data() + read);
            z.avail_in = step_of(piece.size() - read);
            z.next_out = out.data() + written;
            z.avail_out = step_of(out.size() - written);
            const uInt in_before = z.avail_in;
            const uInt out_before = z.avail_out;
            const int status = inflate(&z, Z_NO_FLUSH);
            read += in_before - z.avail_in;
            written += out_before - z.avail_out;
            if (status == Z_STREAM_END) {
                ended = true;
            } else if (status == Z_BUF_ERROR && z.avail_out == 0) {
                return fail(inflate_size_message);  // more data than `out` holds
            } else if (status != Z_OK) {
                return fail(inflate_damaged_message);
            }
        }
    }
    if (!ended || written != out.size()) return fail(inflate_size_message);
    return {};
}

}  // namespace platform
