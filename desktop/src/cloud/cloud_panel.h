// The cloud page's state, kept in the application object and touched only on
// the UI thread. Built empty: unbound, nothing requested.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace cloud {

struct CloudPanel {
    std::string search_text;
    std::optional<std::string> account_id;  // the account the page was opened for
    std::size_t app_index = 0;              // row of the built-in table chosen, below 16
    bool awaiting_reply = false;
};

}  // namespace cloud
