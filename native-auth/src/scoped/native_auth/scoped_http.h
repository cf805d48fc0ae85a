// One HTTP exchange with a scoped service: a bearer token, a time-out chosen
// by the path, a cap on the body read and checks of byte ranges. Every status
// but a redirect goes back to the caller with its body.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "native_auth/auth_error.h"
#include "native_auth/tokens.h"
#include "platform/result.h"

namespace native_auth {

enum class ScopedMethod : std::uint8_t { Get = 0, Post = 1, Put = 2, Delete = 3 };

// A part of a stored object.
struct ByteRange {
    std::uint64_t start = 0;   // offset of the first byte wanted
    std::uint64_t length = 0;  // number of bytes wanted
    std::uint64_t total = 0;   // size of the whole object
};

struct ScopedResponse {
    std::uint16_t status = 0;  // never 300 to 399
    SecretText body;
    std::optional<std::string> content_range;  // visible ASCII and tabs only
};

inline constexpr std::string_view kScopedUserAgent = "Savoli-Scoped-Services/1";
inline constexpr std::chrono::milliseconds kScopedConnectTimeout{5'000};
inline constexpr std::string_view kAssistantTurnPath = "/api/native-assistant/v2/turn";
inline constexpr std::size_t kScopedSuccessBodyCap = 2'097'152;
inline constexpr std::size_t kScopedErrorBodyCap = 16'384;
// A folder listing may hold 20,000 children; 20,001 of the largest items the
// listing rules allow (about 2.5 KB each) fit in 50 MiB, so the item count,
// not the byte cap, decides whether a listing is too long.
inline constexpr std::string_view kCloudListingPath = "/cloud/savoli/v1/list";
inline constexpr std::size_t kScopedListingBodyCap = 52'428'800;

// The most a 2xx body may hold: the range's length with a range; the
// listing cap for the cloud listing path (its query aside); else 2 MiB.
std::size_t scoped_success_cap(std::string_view path, const std::optional<ByteRange>& range);

// The overall time-out of an exchange: 90 s for the assistant turn, 600 s
// for a path ending "/complete", 120 s with a range or a binary body, else 30 s.
std::chrono::milliseconds scoped_overall_timeout(std::string_view path, bool binary,
                                                 const std::optional<ByteRange>& range);

// Whether a call may go out: the path begins with "/" and holds no "@", "\\",
// "#", space or control character, so that appended to the base address it
// names no other host, port or user and drops nothing; a range's last byte
// fits in 64 bits. InvalidRequest otherwise.
platform::Status<AuthError> check_scoped_target(std::string_view path, const std::optional<ByteRange>& range);

// `path` is appended to the service base address as it is, once
// `check_scoped_target` has passed it; otherwise nothing is sent. `body`
// goes out for Post and Put only.
platform::Result<ScopedResponse, AuthError> scoped_http_call(ScopedMethod method, std::string_view path,
                                                             const SecretText& bearer,
                                                             std::span<const unsigned char> body, bool binary,
                                                             const std::optional<ByteRange>& range);

}  // namespace native_auth
