// SHA-256 of bytes in memory, of a stream fed piece by piece, or of a file.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/result.h"

namespace platform {

using Sha256Digest = std::array<unsigned char, 32>;

// 64 lowercase hexadecimal digits.
std::string sha256_hex(std::span<const unsigned char> bytes);
std::string sha256_hex(std::string_view bytes);

// Incremental hashing, for files read in pieces. After finish() the object
// starts over, ready for a new message. A moved-from object may only be
// destroyed or assigned to.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const unsigned char> bytes);
    void update(std::string_view bytes);
    Sha256Digest finish();
    std::string finish_hex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// The file read to its end in pieces of 64 KiB through one buffer, so any
// size takes constant memory; a broken pipe counts as the end. The digest
// as 64 lowercase hexadecimal digits, or the system's text of the failed
// open or read.
Result<std::string, FileError> sha256_file_hex(const std::filesystem::path& path);

}  // namespace platform
