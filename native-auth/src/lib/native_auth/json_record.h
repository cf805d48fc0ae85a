// Reads a record of the auth service's replies the way the service may send
// it: an object with exactly the named members, each once, none other; or an
// array holding exactly the values in field order.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "native_auth/auth_error.h"
#include "platform/json.h"
#include "platform/result.h"

namespace native_auth {

// The largest reply body the auth service may send.
inline constexpr std::size_t kMaxReplyBytes = 16'384;

// The field values in the order of `fields`; InvalidResponse otherwise.
platform::Result<std::vector<const platform::json::Value*>, AuthError> record_fields(
    const platform::json::Value& value, std::initializer_list<std::string_view> fields);

// Parses a reply body as one JSON value (white space around it only).
platform::Result<platform::json::Value, AuthError> parse_reply_json(std::string_view body);

}  // namespace native_auth
