// The strict readers of the signed release metadata: the envelope that is a
// feed body, and the stable and employee-test manifests signed inside it.
// Each is one JSON value, an object with every declared key exactly once or
// an array of its fields in declared order; a reading failure carries no
// detail, since every caller reports it with a fixed text of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "packages/release.h"

namespace packages {

// The largest feed body, and so the largest document these readers take.
inline constexpr std::size_t release_metadata_cap = 262'144;

// A feed body: base64 of the signed manifest bytes and of their signature.
struct Envelope {
    std::string payload;
    std::string signature;

    bool operator==(const Envelope&) const = default;
};

// The signed manifest of an employee-test release: the stable fields with
// the channel and the publisher-signature note.
struct TestManifest {
    std::uint32_t schema = 0;
    std::string channel;
    std::string os_publisher_signature;
    std::string app;
    std::string target;
    std::string version;
    std::uint64_t issued_at = 0;
    std::uint64_t expires_at = 0;
    std::string changelog;
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;
    std::string installer;

    bool operator==(const TestManifest&) const = default;
};

std::optional<Envelope> read_envelope(std::span<const std::uint8_t> document);
std::optional<Manifest> read_manifest(std::span<const std::uint8_t> document);
std::optional<TestManifest> read_test_manifest(std::span<const std::uint8_t> document);

// The eleven fields a test manifest shares with the stable form.
Manifest shared_fields(const TestManifest& manifest);

}  // namespace packages
