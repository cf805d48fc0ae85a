/*
 * Reads an account from a JSON value and judges its two fields by byte length and by characters.
 * Reading and judging are separate steps, joined in read_account, so that other readers can put
 * checks of their own between them. A rejected value comes back as InvalidResponse, whichever step
 * refused it.
 */
#include "native_auth/account.h"

#include "native_auth/json_record.h"
#include "platform/utf8.h"

namespace native_auth {

using platform::fail;

namespace {

constexpr std::size_t kMaxIdBytes = 128;
constexpr std::size_t kMaxNameBytes = 512;

}  // namespace

bool has_control_char(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto decoded = platform::utf8::decode(text, i);
        if (!decoded.valid) return true;
        const char32_t cp = decoded.code_point;
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
        // Advances by whole code points: U+00C0 is the bytes C3 80, and a bytewise scan would take
        // the 80 for a control.
        i += decoded.length;
    }
    return false;
}

platform::Status<AuthError> validate_account(const Account& account) {
    if (account.id.empty() || account.id.size() > kMaxIdBytes) return fail(AuthError::InvalidResponse);
    // The limit counts bytes, so 200 characters of three bytes each (600) are too many.
    if (account.name.empty() || account.name.size() > kMaxNameBytes) return fail(AuthError::InvalidResponse);
    if (has_control_char(account.id) || has_control_char(account.name)) return fail(AuthError::InvalidResponse);
    return {};
}

bool account_eq(const Account& a, const Account& b) { return a.id == b.id && a.name == b.name; }

platform::Result<Account, AuthError> read_account_fields(const platform::json::Value& value) {
    auto fields = record_fields(value, {"id", "name"});
    if (!fields) return fields.failure();
    const auto id = (*fields)[0]->as_string();
    const auto name = (*fields)[1]->as_string();
    if (!id || !name) return fail(AuthError::InvalidResponse);
    return Account{std::string(*id), std::string(*name)};
}

platform::Result<Account, AuthError> read_account(const platform::json::Value& value) {
    auto account = read_account_fields(value);
    if (!account) return account.failure();
    if (auto valid = validate_account(*account); !valid) return valid.failure();
    return account;
}

}  // namespace native_auth
