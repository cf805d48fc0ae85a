#include "settings/settings.h"

#include "platform/environment.h"
#include "release_key_value.h"
#include "root_bytes.h"
#include "settings_values.h"

namespace settings {
namespace {

// Only a build for the stand-in services lets the environment move them, so
// that tests can run services of their own side by side. Read as the system
// holds it now (on Windows the C runtime keeps a copy from the start, in the
// ANSI code page).
std::string overridable(const char* variable, const char* built_in) {
#if SAVOLI_SETTINGS_OVERRIDABLE
    if (auto value = platform::get_env(variable); value && !value->empty()) return std::move(*value);
#else
    (void)variable;
#endif
    return built_in;
}

}  // namespace

std::string service_base() { return overridable("SAVOLI_SERVICE_BASE", SAVOLI_SERVICE_BASE_VALUE); }
std::string signin_host() { return overridable("SAVOLI_SIGNIN_HOST", SAVOLI_SIGNIN_HOST_VALUE); }
std::string webdrive_host() { return overridable("SAVOLI_WEBDRIVE_HOST", SAVOLI_WEBDRIVE_HOST_VALUE); }

platform::https::TrustedRoots trusted_roots() {
    std::string file = overridable("SAVOLI_CA_FILE", SAVOLI_CA_FILE_VALUE);
    if (file.empty()) return {.pem = public_web_roots(), .pem_file = {}};
    return {.pem = {}, .pem_file = std::move(file)};
}

std::span<const unsigned char> public_web_roots() {
    return {root_bytes::public_web_roots_pem, root_bytes::public_web_roots_pem_size};
}

std::string_view release_verification_key() { return SAVOLI_RELEASE_KEY_VALUE; }

std::string_view access_token_prefix() { return SAVOLI_ACCESS_TOKEN_PREFIX; }
std::string_view refresh_token_prefix() { return SAVOLI_REFRESH_TOKEN_PREFIX; }
std::string_view cloud_capability_prefix() { return SAVOLI_CLOUD_CAPABILITY_PREFIX; }
std::string_view assistant_capability_prefix() { return SAVOLI_ASSISTANT_CAPABILITY_PREFIX; }
std::string_view device_identity_label() { return SAVOLI_DEVICE_IDENTITY_LABEL; }

}  // namespace settings
