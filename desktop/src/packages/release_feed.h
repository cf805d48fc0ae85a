// The release feeds: for one app, the signed metadata fetched over HTTPS on
// the stable or the employee-test channel, capped, verified, and turned
// into a release, the finding that nothing is published, or one error text.
// The feeds send no credentials; the callers check the employee session
// before they ask for the employee-test channel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "packages/app_table.h"
#include "packages/release.h"
#include "platform/https.h"
#include "platform/result.h"
#include "platform/wall_clock.h"

namespace packages {

inline constexpr std::string_view release_user_agent = "Savoli-Desktop/0.1";
inline constexpr std::uint32_t feed_timeout_secs = 25;
// A feed body is read through this limit, one byte past the metadata cap,
// so that a longer body is never read in full and is refused by its size.
inline constexpr std::size_t feed_read_limit = 262'145;

inline constexpr std::string_view nothing_published_message =
    "No verified package is published for this platform yet";

// The agent for release traffic: feeds and packages.
platform::https::Agent release_http_agent(std::uint32_t timeout_seconds);

std::string stable_feed_url(std::string_view id);
// `feed` is "managed.json" or "latest.json".
std::string test_feed_url(std::string_view id, std::string_view feed);

// The stable release; none when the service answered 404 (nothing published).
platform::Result<std::optional<VerifiedRelease>> fetch_stable_release(
    const AppDescriptor& descriptor, const platform::WallClock& clock = platform::SystemWallClock());

// The release of the channel; nothing published is an error here.
platform::Result<VerifiedRelease> check_release_channel(const AppDescriptor& descriptor, ReleaseChannel channel,
                                                        const platform::WallClock& clock = platform::SystemWallClock());

}  // namespace packages
