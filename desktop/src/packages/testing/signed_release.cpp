/*
 * Builds signed release metadata for tests: a key pair from a fixed seed, a manifest held as
 * ordered raw JSON members, and an envelope that carries a payload with its signature. A test can
 * take good_manifest, change a member, turn the document into text with object_text and pass that
 * to envelope_text with a signer. Values in a ManifestDoc are raw JSON, so plain text goes in
 * through set_text and comes out through text_of. After a change to app, version, sha256 or
 * installer, fix_url has to run again, because the URL is computed from them.
 */
#include "signed_release.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <cstdio>
#include <stdexcept>

#include "platform/base64.h"

namespace packages_test {

namespace {
std::array<unsigned char, 32> filled(unsigned char byte) {
    std::array<unsigned char, 32> seed{};
    seed.fill(byte);
    return seed;
}
}  // namespace

// The array from filled is a temporary that lives until the delegated constructor returns, which
// is long enough because the seed is read only there.
TestSigner::TestSigner(unsigned char seed) : TestSigner(std::span<const unsigned char, 32>(filled(seed))) {}

TestSigner::TestSigner(std::span<const unsigned char, 32> seed) : secret_(crypto_sign_SECRETKEYBYTES) {
    // sodium_init returns 1 when the library is already running, so only a negative result is a
    // failure and several signers can be made in one process.
    if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
    crypto_sign_seed_keypair(public_key_.data(), secret_.data(), seed.data());
}

TestSigner TestSigner::from_pem_file(const std::string& path) {
    std::ifstream in(path);
    std::string line, body;
    // A file that cannot be opened yields no lines, so body stays empty and the size check below
    // throws for it too.
    while (std::getline(in, line))
        if (!line.starts_with("-----")) body += line;
    auto der = platform::base64_decode(body, platform::Base64Variant::Standard);
    // PKCS#8 of an Ed25519 key: a 16-byte header, then the 32-byte seed.
    if (!der || der->size() != 48) throw std::runtime_error("not an Ed25519 private key: " + path);
    std::array<unsigned char, 32> seed{};
    std::copy(der->end() - 32, der->end(), seed.begin());
    return TestSigner(std::span<const unsigned char, 32>(seed));
}

std::string TestSigner::sign(std::string_view message) const {
    std::string signature(crypto_sign_BYTES, '\0');
    // The length pointer may be null because an Ed25519 signature has a fixed 64 bytes. The scheme
    // is deterministic: the same seed and message give the same signature.
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(), secret_.data());
    return signature;
}

std::string base64(std::string_view bytes) {
    return platform::base64_encode(bytes_of(bytes), platform::Base64Variant::Standard);
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    // The cast to unsigned matters where char is signed: UTF-8 bytes from 0x80 up would otherwise
    // be negative, count as control characters and be escaped.
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out.push_back(c);
        }
    }
    return out + "\"";
}

void ManifestDoc::set(std::string_view key, std::string value) {
    for (auto& [k, v] : members_)
        if (k == key) {
            // Replacing in place keeps the member's position. The loop stops at the first match,
            // so a duplicate made by add stays as it was.
            v = std::move(value);
            return;
        }
    members_.emplace_back(std::string(key), std::move(value));
}

void ManifestDoc::set_text(std::string_view key, std::string_view text) { set(key, json_string(text)); }
void ManifestDoc::set_number(std::string_view key, std::uint64_t n) { set(key, std::to_string(n)); }
void ManifestDoc::add(std::string_view key, std::string value) { members_.emplace_back(std::string(key), std::move(value)); }

void ManifestDoc::remove(std::string_view key) {
    std::erase_if(members_, [&](const auto& m) { return m.first == key; });
}

void ManifestDoc::rename(std::string_view key, std::string_view new_key) {
    for (auto& member : members_)
        if (member.first == key) member.first = std::string(new_key);
}

// Strips the outer quotes without undoing escapes; a number member or an absent key gives an empty
// string.
std::string ManifestDoc::text_of(std::string_view key) const {
    for (const auto& [k, v] : members_)
        if (k == key && v.size() >= 2 && v.front() == '"') return v.substr(1, v.size() - 2);
    return {};
}

std::string ManifestDoc::object_text() const {
    std::string out = "{";
    for (const auto& [k, v] : members_) {
        // A length of 1 means just the opening brace, so the first member gets no comma.
        if (out.size() > 1) out += ",";
        out += json_string(k) + ":" + v;
    }
    return out + "}";
}

std::string ManifestDoc::array_text() const {
    std::string out = "[";
    for (const auto& member : members_) {
        if (out.size() > 1) out += ",";
        out += member.second;
    }
    return out + "]";
}

void fix_url(ManifestDoc& doc, packages::ReleaseChannel channel) {
    const std::string installer = doc.text_of("installer");
    const std::string_view extension = installer == "windows-managed-zip" ? "zip" : "msi";
    doc.set_text("url", packages::fixed_package_url(channel, doc.text_of("app"), doc.text_of("version"),
                                                    doc.text_of("sha256"), extension));
}

ManifestDoc good_manifest(packages::ReleaseChannel channel, std::string_view app, std::uint64_t now,
                          std::string_view installer) {
    const bool stable = channel == packages::ReleaseChannel::Stable;
    ManifestDoc doc;
    doc.set_number("schema", stable ? 1 : 2);
    if (!stable) {
        doc.set_text("channel", "employee-test");
        doc.set_text("os_publisher_signature", "unsigned-test");
    }
    doc.set_text("app", app);
    doc.set_text("target", packages::release_target);
    doc.set_text("version", "1.4.2");
    // Both times are unsigned seconds, so now must be at least 60 or the subtraction wraps. The
    // manifest runs from a minute ago to a day ahead.
    doc.set_number("issued_at", now - 60);
    doc.set_number("expires_at", now + 86'400);
    doc.set_text("changelog", "Faster start-up.");
    // Holds the place of url between changelog and sha256; fix_url fills it in once the fields it
    // reads are set.
    doc.set_text("url", "");
    doc.set_text("sha256", "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    doc.set_number("size", 4096);
    doc.set_text("installer", installer.empty() ? (stable ? "windows-msi" : "windows-managed-zip") : installer);
    fix_url(doc, channel);
    return doc;
}

std::string envelope_text(const TestSigner& signer, std::string_view payload) {
    // The signature covers the raw payload bytes, not their Base64 text.
    return "{\"payload\":" + json_string(base64(payload)) + ",\"signature\":" + json_string(base64(signer.sign(payload))) +
           "}";
}

}  // namespace packages_test
