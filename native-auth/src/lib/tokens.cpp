/*
 * Checks the form of tokens and converts the stored pair to and from JSON. `token_format_ok` holds
 * the one rule for both kinds of token, which differ only in their prefix. `check_token_format`
 * consumes a single token, while `check_credentials_format` leaves the caller's pair untouched.
 * Reading the JSON does not apply the format rule, so that check is a separate step.
 */
#include "native_auth/tokens.h"

#include <algorithm>

#include "native_auth/json_record.h"
#include "platform/ascii_text.h"
#include "platform/json.h"
#include "settings/settings.h"

namespace native_auth {

using platform::fail;

namespace {

bool token_format_ok(std::string_view token, std::string_view prefix) {
    if (token.size() < prefix.size() || token.substr(0, prefix.size()) != prefix) return false;
    // The upper limit counts the prefix, the lower one comes on top of it: with a prefix of 4
    // characters, a token has 20 to 4096 bytes.
    if (token.size() < prefix.size() + kMinTokenBodyChars || token.size() > kMaxTokenBytes) return false;
    // Runs over the whole token, so the prefix must itself consist of permitted characters.
    return std::all_of(token.begin(), token.end(), platform::is_base64url_or_dot);
}

// Checks a copy of exactly the token's length, so that the check itself
// leaves nothing behind in a larger buffer.
bool copy_passes(const SecretText& token, std::string_view prefix) {
    if (token.empty()) return false;
    SecretText copy = token.clone();
    const bool ok = token_format_ok(copy.view(), prefix);
    // The verdict is already in `ok`, so the copy can be wiped on success and failure alike.
    copy.wipe();
    return ok;
}

// Initial size of the entry's text; it grows (wiping as it goes) when needed.
constexpr std::size_t kCredentialsTextStart = 128;

}  // namespace

std::string_view access_token_prefix() { return settings::access_token_prefix(); }
std::string_view refresh_token_prefix() { return settings::refresh_token_prefix(); }

// Takes the token by value, so a caller that moves it in holds it again only through the result.
platform::Result<SecretText, AuthError> check_token_format(SecretText token, std::string_view prefix) {
    if (!token_format_ok(token.view(), prefix)) {
        token.wipe();
        return fail(AuthError::InvalidResponse);
    }
    return token;
}

platform::Status<AuthError> check_credentials_format(const Credentials& credentials) {
    if (!copy_passes(credentials.access, access_token_prefix())) return fail(AuthError::InvalidResponse);
    if (!copy_passes(credentials.refresh, refresh_token_prefix())) return fail(AuthError::InvalidResponse);
    return {};
}

platform::Result<SecretText, AuthError> write_credentials_json(const Credentials& credentials) {
    SecretText text(kCredentialsTextStart);
    platform::json::Writer writer(text);
    // The key names must match those that `read_credentials_json` asks for, or a stored pair could
    // not be read back.
    writer.begin_object()
        .key("access").string(credentials.access.view())
        .key("refresh").string(credentials.refresh.view())
        .end_object();
    return text;
}

platform::Result<Credentials, AuthError> read_credentials_json(std::string_view text) {
    // A text that is too long or too deeply nested gives the same InvalidResponse as broken JSON.
    auto parsed = platform::json::parse(text, {.max_bytes = kMaxReplyBytes, .max_depth = 4});
    if (!parsed) return fail(AuthError::InvalidResponse);
    auto fields = record_fields(*parsed, {"access", "refresh"});
    if (!fields) return fields.failure();
    const auto access = (*fields)[0]->as_string();
    const auto refresh = (*fields)[1]->as_string();
    if (!access || !refresh) return fail(AuthError::InvalidResponse);
    return Credentials{SecretText(*access), SecretText(*refresh)};
}

}  // namespace native_auth
