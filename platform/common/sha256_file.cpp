/*
 * Hashes a file in pieces, so memory use does not grow with its size, and returns the hex digest
 * or the error that stopped it.
 */
#include <array>

#include "platform/sha256.h"

namespace platform {

namespace {
constexpr std::size_t piece_size = 65'536;
}

Result<std::string, FileError> sha256_file_hex(const std::filesystem::path& path) {
    auto file = File::open(path, OpenOptions{});
    if (!file) return file.failure();
    Sha256 hash;
    std::array<unsigned char, piece_size> buffer;
    for (;;) {
        auto got = file->read(buffer);
        if (!got) {
            // A pipe whose writer has closed can report this error instead of a zero read, so it
            // counts as the end.
            if (got.error().kind == FileErrorKind::BrokenPipe) break;
            return got.failure();
        }
        if (*got == 0) break;
        hash.update(std::span<const unsigned char>(buffer.data(), *got));
    }
    file->close();
    return hash.finish_hex();
}

}  // namespace platform
