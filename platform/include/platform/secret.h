// Buffers that hold secrets: every byte they ever held is zeroed before the
// memory goes back to the allocator, also when the buffer grows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace platform {

// Overwrites `size` bytes with zeros in a way the compiler may not drop.
void secure_zero(void* data, std::size_t size);

// A byte buffer treated as secret. Releasing it zeroes the spare capacity,
// then the contents, then frees the block. It grows by moving into a larger
// block and wiping the old one, so no copy is left behind by a reallocation.
// Moves leave the source empty. `Alloc` is a parameter only so that tests can
// watch what reaches the allocator.
template <class Alloc = std::allocator<char>>
class BasicSecretBuffer {
public:
    BasicSecretBuffer() = default;
    explicit BasicSecretBuffer(std::string_view text) { append(text); }
    explicit BasicSecretBuffer(std::size_t reserve_bytes) { bytes_.reserve(reserve_bytes); }
    ~BasicSecretBuffer() { wipe(); }

    BasicSecretBuffer(BasicSecretBuffer&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
    BasicSecretBuffer& operator=(BasicSecretBuffer&& other) noexcept {
        if (this != &other) {
            wipe();
            bytes_ = std::move(other.bytes_);
            other.bytes_.clear();
        }
        return *this;
    }
    BasicSecretBuffer(const BasicSecretBuffer&) = delete;
    BasicSecretBuffer& operator=(const BasicSecretBuffer&) = delete;

    // An explicit copy, for the places that must check a token in a buffer of
    // its own; the copy is exactly as long as the text.
    BasicSecretBuffer clone() const {
        BasicSecretBuffer copy(bytes_.size());
        copy.append(view());
        return copy;
    }

    void append(std::string_view text) {
        make_room(text.size());
        bytes_.insert(bytes_.end(), text.begin(), text.end());
    }
    void push_back(char c) {
        make_room(1);
        bytes_.push_back(c);
    }
    void reserve(std::size_t n) {
        if (n > bytes_.capacity()) move_to_capacity(n);
    }

    // Shortens the text, zeroing what is cut off.
    void truncate(std::size_t size) {
        if (size >= bytes_.size()) return;
        secure_zero(bytes_.data() + size, bytes_.size() - size);
        bytes_.resize(size);
    }

    // The three-step release: spare capacity, contents, then the block itself.
    void wipe() {
        if (bytes_.capacity() == 0) return;
        secure_zero(bytes_.data() + bytes_.size(), bytes_.capacity() - bytes_.size());
        secure_zero(bytes_.data(), bytes_.size());
        bytes_.clear();
        std::vector<char, Alloc>().swap(bytes_);
    }

    std::string_view view() const { return {bytes_.data(), bytes_.size()}; }
    std::span<const unsigned char> bytes() const {
        return {reinterpret_cast<const unsigned char*>(bytes_.data()), bytes_.size()};
    }
    char* data() { return bytes_.data(); }
    const char* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    std::size_t capacity() const { return bytes_.capacity(); }
    bool empty() const { return bytes_.empty(); }

    // Grows to `size` bytes of zeros, for APIs that write into a buffer.
    void resize(std::size_t size) {
        if (size > bytes_.size()) make_room(size - bytes_.size());
        if (size < bytes_.size()) truncate(size);
        bytes_.resize(size, '\0');
    }

private:
    void make_room(std::size_t extra) {
        const std::size_t needed = bytes_.size() + extra;
        if (needed <= bytes_.capacity()) return;
        move_to_capacity(std::max(needed, bytes_.capacity() * 2));
    }
    void move_to_capacity(std::size_t capacity) {
        std::vector<char, Alloc> larger;
        larger.reserve(capacity);
        larger.assign(bytes_.begin(), bytes_.end());
        wipe();
        bytes_.swap(larger);
    }

    std::vector<char, Alloc> bytes_;
};

using SecretBuffer = BasicSecretBuffer<>;

// Constant-time comparison, for tokens.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace platform
