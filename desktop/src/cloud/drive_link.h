// The one kind of link the hub opens from the cloud drive: a share link of
// the fixed web-drive host, "https://<host>/s/<id>", and nothing else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace cloud {

// The link as the URL parser serialises it, when it is such a share link.
std::optional<std::string> validate_drive_link(std::string_view text);

// Opens a link in the browser only in the form validate_drive_link gives
// back for it; anything else is refused and nothing starts.
platform::Status<> open_drive_url(std::string_view accepted);

// True when `text` holds a byte other than an ASCII letter or digit, "_" or "-".
bool has_invalid_link_char(std::string_view text);

}  // namespace cloud
