#include "platform/console.h"

#include <unistd.h>

#include "pipe_write.h"

namespace platform {
namespace {

// Output whose reader is gone is dropped.
void write_all(int descriptor, std::string_view text) {
    (void)posix::write_all_without_signal(
        descriptor, std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

}  // namespace

void write_standard_output(std::string_view text) { write_all(STDOUT_FILENO, text); }

void write_standard_error(std::string_view text) { write_all(STDERR_FILENO, text); }

}  // namespace platform
