// Built-in settings: where the maker's services are, which roots are trusted
// and what the service-issued tokens look like. The values are chosen when
// the hub is built; nothing else in the hub knows which build it is.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/https.h"

namespace settings {

// The HTTPS origin shared by every service path, with no trailing slash.
std::string service_base();

// The host of the sign-in approval page, with its port where that is not
// https's default, as a URL's host_port() gives it.
std::string signin_host();

// The host of the web drive's share links, with its port as above.
std::string webdrive_host();

// The roots the HTTPS agents trust: the built-in public web roots, or in a
// build for the stand-in services their test CA's file. Never the system's.
platform::https::TrustedRoots trusted_roots();

// The built-in set of public web root authorities, PEM.
std::span<const unsigned char> public_web_roots();

// The public half of the release service's Ed25519 signing key, as 44
// characters of standard base64; decoded afresh wherever it is used.
std::string_view release_verification_key();

std::string_view access_token_prefix();
std::string_view refresh_token_prefix();

// The capability prefixes of the scoped cloud and assistant services: two
// lowercase letters and a full stop, different for the two.
std::string_view cloud_capability_prefix();
std::string_view assistant_capability_prefix();

// The 21 ASCII bytes that open the device identity's hash input; the editors
// hash the same label.
std::string_view device_identity_label();

}  // namespace settings
