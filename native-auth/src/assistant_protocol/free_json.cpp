/*
 * Parses free-form JSON within the protocol's depth limit and the caller's byte limit, keeping
 * repeated keys, and writes it back out.
 */
#include "native_auth/free_json.h"

namespace native_auth {

platform::json::ParseLimits protocol_parse_limits(std::size_t max_bytes) {
    return {.max_bytes = max_bytes, .max_depth = kProtocolMaxDepth, .repeated_keys = platform::json::RepeatedKeys::Keep};
}

platform::Result<FreeJson> parse_free_json(std::string_view text, std::size_t max_bytes) {
    auto parsed = platform::json::parse(text, protocol_parse_limits(max_bytes));
    if (!parsed) return parsed.failure();
    return FreeJson(*parsed);
}

void write_free_json(const FreeJson& value, platform::SecretBuffer& out) { platform::json::Writer(out).value(value.value()); }

// Serializes the whole value into a temporary buffer just to count bytes, so each call costs a
// full write.
std::size_t compact_size(const FreeJson& value) {
    platform::SecretBuffer out;
    write_free_json(value, out);
    return out.size();
}

}  // namespace native_auth
