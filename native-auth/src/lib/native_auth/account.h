// The signed-in employee as the auth service reports it.
#pragma once

#include <string>

#include "native_auth/auth_error.h"
#include "platform/json.h"
#include "platform/result.h"

namespace native_auth {

struct Account {
    std::string id;    // 1 to 128 bytes
    std::string name;  // 1 to 512 bytes
};

// True when the UTF-8 text holds a code point below U+0020 or within
// U+007F to U+009F. Text that is not UTF-8 counts as holding one.
bool has_control_char(std::string_view text);

// Lengths and characters as the service promises them; InvalidResponse otherwise.
platform::Status<AuthError> validate_account(const Account& account);

// The same account only when both fields are byte for byte equal.
bool account_eq(const Account& a, const Account& b);

// Reads `{"id":…,"name":…}` or `[id, name]` without judging the values, for
// replies whose other checks come before the account's.
platform::Result<Account, AuthError> read_account_fields(const platform::json::Value& value);

// Reads `{"id":…,"name":…}` or `[id, name]`; validates it too.
platform::Result<Account, AuthError> read_account(const platform::json::Value& value);

}  // namespace native_auth
