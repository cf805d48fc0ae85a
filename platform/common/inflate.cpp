// Inflating over zlib, which both systems' builds link statically.
#include "platform/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace platform {

namespace {

// zlib counts a call's input and output in `uInt`.
constexpr std::size_t max_call_bytes = std::numeric_limits<uInt>::max();

// One stream's state, ended however the inflating stops.
class Inflater {
public:
    Inflater() : started_(inflateInit(&stream_) == Z_OK) {}
    ~Inflater() {
        if (started_) (void)inflateEnd(&stream_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    bool started() const { return started_; }
    z_stream& stream() { return stream_; }

private:
    z_stream stream_{};
    bool started_;
};

}  // namespace

Status<> inflate_into(std::span<const std::span<const unsigned char>> parts, std::span<unsigned char> out) {
    if (out.empty()) return {};
    Inflater inflater;
    if (!inflater.started()) return fail(inflate_memory_message);
    z_stream& stream = inflater.stream();
    std::size_t filled = 0;
    for (const std::span<const unsigned char> part : parts) {
        std::size_t used = 0;
        while (used < part.size()) {
            const std::size_t given_in = std::min(part.size() - used, max_call_bytes);
            const std::size_t given_out = std::min(out.size() - filled, max_call_bytes);
            // zlib's input pointer is not const, but it never writes through it.
            stream.next_in = const_cast<Bytef*>(part.data() + used);
            stream.avail_in = static_cast<uInt>(given_in);
            stream.next_out = out.data() + filled;
            stream.avail_out = static_cast<uInt>(given_out);
            const int code = inflate(&stream, Z_NO_FLUSH);
            used += given_in - stream.avail_in;
            filled += given_out - stream.avail_out;
            if (filled == out.size()) return {};
            if (code == Z_STREAM_END) return fail(inflate_short_message);
            if (code == Z_MEM_ERROR) return fail(inflate_memory_message);
            // With room for output and input in hand, anything but progress is a damaged stream.
            if (code != Z_OK) return fail(inflate_damaged_message);
        }
    }
    return fail(inflate_short_message);
}

}  // namespace platform
