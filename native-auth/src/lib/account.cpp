#include "native_auth/account.h"

#include "native_auth/json_record.h"

namespace native_auth {

using platform::fail;

namespace {

constexpr std::size_t kMaxIdBytes = 128;
constexpr std::size_t kMaxNameBytes = 512;

// Decodes one UTF-8 code point at `i`; false for a malformed sequence.
bool next_code_point(std::string_view text, std::size_t& i, char32_t& out) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t cp = 0;
    if (lead < 0x80) { length = 1; cp = lead; }
    else if ((lead & 0xE0) == 0xC0) { length = 2; cp = lead & 0x1Fu; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; cp = lead & 0x0Fu; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; cp = lead & 0x07u; }
    else return false;
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (byte(i + k) & 0x3Fu);
    }
    static constexpr char32_t kMinForLength[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinForLength[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
    out = cp;
    return true;
}

}  // namespace

bool has_control_char(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        if (!next_code_point(text, i, cp)) return true;
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
    }
    return false;
}

platform::Status<AuthError> validate_account(const Account& account) {
    if (account.id.empty() || account.id.size() > kMaxIdBytes) return fail(AuthError::InvalidResponse);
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
