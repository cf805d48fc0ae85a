// Text for the console or the stream that started the hub. When no one reads
// it any more (a closed pipe, no stream at all), the text is lost, never the
// process.
#pragma once

#include <string_view>

namespace platform {

void write_standard_output(std::string_view text);
void write_standard_error(std::string_view text);

}  // namespace platform
