// Test support: signed release metadata made in the test itself, field by
// field, so that a test can break exactly one rule.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "packages/release.h"
#include "packages/release_verify.h"
#include "platform/wall_clock.h"

namespace packages_test {

// An Ed25519 key pair made from a one-byte seed.
class TestSigner {
public:
    explicit TestSigner(unsigned char seed);
    explicit TestSigner(std::span<const unsigned char, 32> seed);
    // The private key of a PKCS#8 PEM file, as dev/make-release-key writes it.
    static TestSigner from_pem_file(const std::string& path);
    const packages::ReleaseKey& public_key() const { return public_key_; }
    std::string sign(std::string_view message) const;  // the 64 signature bytes

private:
    packages::ReleaseKey public_key_{};
    std::vector<unsigned char> secret_;
};

std::string base64(std::string_view bytes);

// A manifest as JSON members in order, each value as raw JSON text.
class ManifestDoc {
public:
    void set(std::string_view key, std::string value);  // replaces, or appends a new member
    void set_text(std::string_view key, std::string_view text);
    void set_number(std::string_view key, std::uint64_t n);
    void add(std::string_view key, std::string value);   // appends even when the key exists
    void remove(std::string_view key);
    void rename(std::string_view key, std::string_view new_key);
    std::string text_of(std::string_view key) const;     // a string member's text, unquoted

    std::string object_text() const;  // compact object
    std::string array_text() const;   // the values alone, in member order

private:
    std::vector<std::pair<std::string, std::string>> members_;
};

std::string json_string(std::string_view text);

// A valid manifest of the channel for `app`, issued a minute before `now`.
// The URL uses the current service base address.
ManifestDoc good_manifest(packages::ReleaseChannel channel, std::string_view app, std::uint64_t now,
                          std::string_view installer = {});

// The URL field as the rules want it for this manifest's fields.
void fix_url(ManifestDoc& doc, packages::ReleaseChannel channel);

// {"payload":...,"signature":...} over the payload bytes.
std::string envelope_text(const TestSigner& signer, std::string_view payload);

std::span<const std::uint8_t> bytes_of(std::string_view text);

// A wall clock that stands still; none is a clock before 1970.
class FixedWallClock final : public platform::WallClock {
public:
    explicit FixedWallClock(std::optional<std::uint64_t> millis) : millis_(millis) {}
    std::optional<std::uint64_t> unix_millis() const override { return millis_; }

private:
    std::optional<std::uint64_t> millis_;
};

}  // namespace packages_test
