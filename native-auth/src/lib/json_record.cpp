/*
 * Parses reply bodies within fixed size and depth limits and picks named fields out of a record,
 * in the order the caller lists them.
 */
#include "native_auth/json_record.h"

#include <span>

namespace native_auth {

using platform::fail;
using platform::json::Value;

platform::Result<std::vector<const Value*>, AuthError> record_fields(const Value& value,
                                                                     std::initializer_list<std::string_view> fields) {
    const std::span<const std::string_view> names(fields.begin(), fields.size());
    auto record = platform::json::Record::open(value, names);
    if (!record) return fail(AuthError::InvalidResponse);
    std::vector<const Value*> found;
    found.reserve(names.size());
    for (std::string_view field : names) found.push_back(record->find(field));
    // The pointers outlive `record` and refer into `value`, so the caller must keep `value` alive
    // while it reads them.
    return found;
}

platform::Result<Value, AuthError> parse_reply_json(std::string_view body) {
    auto parsed = platform::json::parse(body, {.max_bytes = kMaxReplyBytes, .max_depth = 16});
    if (!parsed) return fail(AuthError::InvalidResponse);
    return std::move(parsed).value();
}

}  // namespace native_auth
