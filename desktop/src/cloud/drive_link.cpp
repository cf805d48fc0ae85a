/*
 * Turns link text into a share link by parsing it and checking the scheme, host, credentials,
 * query, fragment and path in turn; the first check that fails yields no link. Opening repeats the
 * whole check on its argument.
 */
#include "cloud/drive_link.h"

#include <algorithm>

#include "auth/signin_link.h"
#include "platform/ascii_text.h"
#include "platform/url.h"
#include "settings/settings.h"

namespace cloud {

namespace {

constexpr std::string_view kSharePrefix = "/s/";
constexpr std::size_t kMinShareId = 6;
constexpr std::size_t kMaxShareId = 32;

}  // namespace

bool has_invalid_link_char(std::string_view text) {
    return !std::all_of(text.begin(), text.end(), platform::is_base64url_char);
}

std::optional<std::string> validate_drive_link(std::string_view text) {
    auto url = platform::Url::parse(text);
    if (!url) return std::nullopt;
    if (url->scheme() != "https" || url->host_port() != settings::webdrive_host()) return std::nullopt;
    if (!url->username().empty() || !url->password().empty()) return std::nullopt;
    if (url->query() || url->fragment()) return std::nullopt;
    const std::string& path = url->path();
    if (!path.starts_with(kSharePrefix)) return std::nullopt;
    // The id is the whole rest of the path, so a further slash fails the character check:
    // "/s/abc/def" gives "abc/def" and is refused.
    const std::string_view id = std::string_view(path).substr(kSharePrefix.size());
    if (id.size() < kMinShareId || id.size() > kMaxShareId || has_invalid_link_char(id)) return std::nullopt;
    return url->serialize();
}

platform::Status<> open_drive_url(std::string_view accepted) {
    const auto checked = validate_drive_link(accepted);
    // A share link not already in serialised form is refused too, so callers must pass on exactly
    // what validate_drive_link returned.
    if (!checked || *checked != accepted) return platform::fail("Refused web-drive link");
    auto url = platform::Url::parse(*checked);
    if (!url) return url.failure();
    return auth::open_checked_link(*url);
}

}  // namespace cloud
