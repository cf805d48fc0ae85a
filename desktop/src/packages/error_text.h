// A failure carrying one of the catalog's fixed texts.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace packages {

inline platform::Failure<platform::Error> fail_with(std::string_view message) {
    return platform::fail(platform::Error{std::string(message)});
}

}  // namespace packages
