// Unicode text rules of the cloud page's sort and search keys.
#pragma once

#include <string>
#include <string_view>

namespace cloud {

// The full Unicode lower-case mapping of UTF-8 text, in the root locale: one
// character may become several, and a capital sigma at the end of a word
// becomes the final small sigma.
std::string unicode_lower(std::string_view text);

}  // namespace cloud
