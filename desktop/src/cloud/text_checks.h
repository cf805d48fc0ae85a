// Small text tests of the cloud drive that the scoped-services client shares.
// No dependencies, so any library may link them.
#pragma once

#include <string_view>

namespace cloud {

// Exactly 36 bytes: "-" at 8, 13, 18 and 23, an ASCII hexadecimal digit of
// either case everywhere else. Version and variant digits are not judged.
bool is_uuid_text(std::string_view text);

}  // namespace cloud
