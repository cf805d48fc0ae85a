// The benches' baseline digests: the 64 hexadecimal digits a shell command
// such as sha256sum prints first, when the command succeeds.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace bench {

inline std::optional<std::string> digest_printed_by(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    char digest[65] = {};
    const bool read = std::fread(digest, 1, 64, pipe) == 64;
    const int status = ::pclose(pipe);
    if (!read || status != 0) return std::nullopt;
    return std::string(digest, 64);
}

}  // namespace bench
