// A fixed text of the assistant page in its two languages; the page's EN/TH
// choice picks one.
#pragma once

#include <string_view>

namespace assistant {

struct TextPair {
    std::string_view english;
    std::string_view thai;

    constexpr std::string_view pick(bool english_page) const { return english_page ? english : thai; }
};

}  // namespace assistant
