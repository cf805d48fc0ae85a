// Free-form JSON values as the editor and assistant protocols carry them:
// copyable trees whose objects hold their members in key byte order, each
// key once (the later of two equal keys wins while a value is read).
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"
#include "platform/secret.h"

namespace native_auth {

// Protocol texts nest below 128 levels, the outermost value counting as the
// first; repeated keys reach the readers, which judge them per use.
inline constexpr std::size_t kProtocolMaxDepth = 127;

platform::json::ParseLimits protocol_parse_limits(std::size_t max_bytes);

class FreeJson {
public:
    FreeJson() = default;  // null
    explicit FreeJson(const platform::json::Value& value) : value_(platform::json::free_form_copy(value)) {}
    FreeJson(const FreeJson& other) : value_(platform::json::free_form_copy(other.value_)) {}
    FreeJson& operator=(const FreeJson& other) {
        if (this != &other) value_ = platform::json::free_form_copy(other.value_);
        return *this;
    }
    FreeJson(FreeJson&&) noexcept = default;
    FreeJson& operator=(FreeJson&&) noexcept = default;

    const platform::json::Value& value() const { return value_; }

    friend bool operator==(const FreeJson& a, const FreeJson& b) { return a.value_ == b.value_; }

private:
    platform::json::Value value_;
};

// Parses one whole text as a free-form value, within the protocol depth.
platform::Result<FreeJson> parse_free_json(std::string_view text, std::size_t max_bytes);

// The compact form (keys in byte order) appended to `out`.
void write_free_json(const FreeJson& value, platform::SecretBuffer& out);

// The length of the compact form in bytes.
std::size_t compact_size(const FreeJson& value);

}  // namespace native_auth
