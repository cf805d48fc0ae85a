// The provenance record of an installed app: which signed release it came
// from, on which channel and when, with that release's signed envelope kept
// verbatim. Stored as compact JSON with its seven keys in a fixed order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace packages::provenance {

inline constexpr std::size_t record_max_bytes = 524'288;
inline constexpr std::uint32_t record_schema = 1;
inline constexpr std::string_view stable_channel_text = "stable";
inline constexpr std::string_view employee_test_channel_text = "employee-test";

struct Record {
    std::uint32_t schema = record_schema;
    std::string app;
    std::string version;
    std::string package_sha256;
    std::string channel;
    std::uint64_t installed_at = 0;  // Unix seconds
    std::string signed_envelope;     // the envelope's JSON text; must be valid UTF-8

    bool operator==(const Record&) const = default;
};

}  // namespace packages::provenance

namespace packages {

// No white space, the keys in declared order, only the escapes JSON requires.
std::string serialize_provenance_record(const provenance::Record& record);

// One JSON value: an object with exactly the seven keys in any order, or an
// array of the seven values in declared order. The error's text is never shown.
platform::Result<provenance::Record> parse_provenance_record(std::string_view bytes);

}  // namespace packages
