// Texts the assistant's tests build to a size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace assistant {

inline std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

}  // namespace assistant
