#include "native_auth/json_record.h"

#include <algorithm>

namespace native_auth {

using platform::fail;
using platform::json::Value;

platform::Result<std::vector<const Value*>, AuthError> record_fields(const Value& value,
                                                                     std::initializer_list<std::string_view> fields) {
    std::vector<const Value*> found;
    found.reserve(fields.size());
    if (value.is_array()) {
        const auto elements = value.elements();
        if (elements.size() != fields.size()) return fail(AuthError::InvalidResponse);
        for (const Value& element : elements) found.push_back(&element);
        return found;
    }
    if (!value.is_object()) return fail(AuthError::InvalidResponse);
    // The parser refuses repeated members, so equal counts and every field
    // present mean exactly these members.
    if (value.members().size() != fields.size()) return fail(AuthError::InvalidResponse);
    for (std::string_view field : fields) {
        const Value* member = value.find(field);
        if (member == nullptr) return fail(AuthError::InvalidResponse);
        found.push_back(member);
    }
    return found;
}

platform::Result<Value, AuthError> parse_reply_json(std::string_view body) {
    auto parsed = platform::json::parse(body, {.max_bytes = kMaxReplyBytes, .max_depth = 16});
    if (!parsed) return fail(AuthError::InvalidResponse);
    return std::move(parsed).value();
}

}  // namespace native_auth
