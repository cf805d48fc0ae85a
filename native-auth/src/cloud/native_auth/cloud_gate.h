// The cloud API gate: the only way the hub calls the cloud service. A call is
// named in the hub's own "/cloud/v2/" namespace and must match a fixed
// allow-list of path shapes, methods, query names, value forms and sizes;
// only then is its prefix swapped for the service's and the call made.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "native_auth/auth_error.h"
#include "native_auth/scoped_client.h"
#include "native_auth/scoped_http.h"
#include "platform/result.h"

namespace native_auth {

inline constexpr std::string_view kCloudHubPrefix = "/cloud/v2/";
inline constexpr std::string_view kCloudServicePrefix = "/cloud/savoli/v1/";
inline constexpr std::size_t kCloudTextMaxBytes = 4'096;
inline constexpr std::size_t kCloudBodyMaxBytes = 65'536;
inline constexpr std::size_t kCloudChunkMaxBytes = 16'777'216;
inline constexpr std::size_t kCloudQueryValueMaxBytes = 800;
inline constexpr std::uint32_t kCloudChunkNumberMax = 999'999;
inline constexpr std::uint64_t kCloudRangeMaxLength = 4'194'304;
inline constexpr std::uint64_t kCloudRangeMaxTotal = 536'870'912'000;

// What an accepted call sends: the text with the service prefix, and whether
// the body goes as raw bytes.
struct CloudCallPlan {
    std::string path;
    bool binary = false;
};

// The gate itself, with nothing sent: the plan of an allowed call, or
// InvalidRequest. The checks read the query decoded; the plan keeps the text
// as the caller gave it.
platform::Result<CloudCallPlan, AuthError> check_cloud_call(ScopedService service, ScopedMethod method,
                                                            std::string_view text, std::size_t body_size,
                                                            const std::optional<ByteRange>& range);

// The first "/cloud/v2/" replaced by "/cloud/savoli/v1/"; nothing else changes.
std::string replace_cloud_prefix(std::string_view text);

// One gated call on a client of the cloud service. A refusal is
// InvalidRequest with nothing sent; everything else is the scoped call's
// own result.
platform::Result<ScopedResponse, AuthError> cloud_api_call(ScopedClient& client, ScopedMethod method,
                                                           std::string_view text,
                                                           std::span<const unsigned char> body,
                                                           const std::optional<ByteRange>& range);

}  // namespace native_auth
