// Test support: a child started with pipes and run to its end, with what it
// wrote on each stream and its exit code.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/process.h"
#include "result_checks.h"

namespace platform_test {

inline std::string read_to_end(platform::ChildPipe& pipe) {
    std::string text;
    unsigned char buffer[4096];
    for (;;) {
        auto got = pipe.read(buffer);
        if (!got || *got == 0) return text;
        text.append(reinterpret_cast<const char*>(buffer), *got);
    }
}

struct Finished {
    std::string output;
    std::string error;
    std::int32_t code = -1;
};

inline Finished run(const platform::ChildCommand& command) {
    auto child = platform::ChildProcess::start_piped(command);
    EXPECT_TRUE(succeeded(child));
    if (!child) return {};
    auto output = child->take_output();
    auto error = child->take_error();
    Finished finished;
    finished.output = read_to_end(*output);
    if (error) finished.error = read_to_end(*error);
    platform::SteadyClock clock;
    auto code = child->wait_within(clock, std::chrono::seconds(30));
    EXPECT_TRUE(code && code->has_value());
    if (code && code->has_value()) finished.code = **code;
    return finished;
}

}  // namespace platform_test
