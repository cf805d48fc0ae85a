/*
 * Checks release verification step by step, for the stable and the employee-test channel. A Trial
 * starts from a valid release; a case changes it, body_of builds, signs and encodes the body, and
 * verify passes that to the channel's verifier and returns an Outcome. The step table follows the
 * order of the verifier's checks, and many cases also break a later rule, so the error text shows
 * which check came first. Further tests cover expiry, rechecking a stored envelope, decoding the
 * key, the clock and the installer kinds.
 */
#include "packages/release_verify.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "packages/app_table.h"
#include "packages/testing/signed_release.h"
#include "result_checks.h"
#include "test_environment.h"

namespace {

using packages::ReleaseChannel;
using packages::ReleaseKey;
using packages::VerifiedRelease;
using namespace packages_test;

// The time used as the present, in Unix seconds. Cases set their dates relative to it, so the
// results do not depend on the machine's clock.
constexpr std::uint64_t now = 1'800'000'000;
constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();
// The URL cases rely on its shape: one replaces the five letters of "https", another changes the
// last byte of the host, found from the length of this text.
constexpr const char* base = "https://releases.test";

// A test's service base address, so that the fixed package URLs read plainly.
class ReleaseTest : public ::testing::Test {
protected:
    // Has to run before a release is built or verified, since the expected package URLs begin with
    // this base.
    void SetUp() override { platform_test::set_env("SAVOLI_SERVICE_BASE", base); }
};

const packages::AppDescriptor& kelto() { return packages::suite_apps()[0]; }

// The neutral point, of small order, and a y for which no x exists.
ReleaseKey key_with_y(unsigned char y) {
    ReleaseKey key{};
    // Ed25519 stores y with its lowest byte first, so byte 0 holds the whole small value. The
    // zeros after it also leave the sign bit of x clear.
    key[0] = y;
    return key;
}

// One verification: a valid release of the channel, then whatever the case
// changes on its way to the body.
struct Trial {
    ReleaseChannel channel = ReleaseChannel::Stable;
    packages::AppDescriptor descriptor = kelto();
    ManifestDoc manifest;
    TestSigner signer{1};
    // Belongs to the signer above, so an unchanged trial verifies. A case that replaces only one
    // of the two gets a signature that does not match the key.
    ReleaseKey key = TestSigner(1).public_key();
    std::uint64_t at = now;
    // While true, body_of rewrites the URL after the case has made its changes. A case that sets
    // its own URL must clear this, or its URL is overwritten.
    bool keep_url_fixed = true;                             // the URL follows the fields
    std::function<std::string(std::string)> edit_payload;   // before signing
    // Changes the bytes that are sent but not those that were signed, whereas edit_payload changes
    // both together and keeps the signature valid.
    std::function<std::string(std::string)> resend_payload;  // after signing
    std::function<std::string(std::string)> edit_signature;
    std::function<std::string(std::string)> edit_payload_b64;
    std::function<std::string(std::string)> edit_signature_b64;
    std::function<std::string(const std::string&, const std::string&)> envelope;  // from the two texts
    // Replaces the whole body: nothing is signed or encoded, and the other edits and the padding
    // are ignored.
    std::optional<std::string> body;
    std::size_t pad_to = 0;  // trailing white space up to this many bytes
};

// Calling an empty std::function throws, so an edit that is not set has to be skipped; the value
// then passes through unchanged.
std::string edited(const std::function<std::string(std::string)>& edit, std::string value) {
    return edit ? edit(std::move(value)) : value;
}

// Builds the body in the order a release is made: fix the URL, write the manifest, sign it, encode
// both parts, wrap them, then pad. Each hook acts between two of these stages. The trial is not
// const because fixing the URL changes its manifest.
std::string body_of(Trial& s) {
    if (s.body) return *s.body;
    if (s.keep_url_fixed) fix_url(s.manifest, s.channel);
    const std::string signed_payload = edited(s.edit_payload, s.manifest.object_text());
    // Signs the payload after edit_payload, so a case can send an odd manifest that still carries
    // a valid signature and reaches the manifest checks.
    const std::string signature = edited(s.edit_signature, s.signer.sign(signed_payload));
    const std::string payload_b64 = edited(s.edit_payload_b64, base64(edited(s.resend_payload, signed_payload)));
    const std::string signature_b64 = edited(s.edit_signature_b64, base64(signature));
    std::string body = s.envelope ? s.envelope(payload_b64, signature_b64)
                                  : "{\"payload\":\"" + payload_b64 + "\",\"signature\":\"" + signature_b64 + "\"}";
    // Padding only lengthens the body. Trailing spaces are valid JSON white space, so a body
    // padded to 262,144 bytes still verifies and one byte more tests the size limit alone.
    if (body.size() < s.pad_to) body.append(s.pad_to - body.size(), ' ');
    return body;
}

struct Outcome {
    std::string error;  // empty: verified
    // Set only when error is empty, so callers must look at error before they dereference it.
    std::optional<VerifiedRelease> release;
    // Can be true only for employee-test releases; on the stable channel an expired release is an
    // error.
    bool expired = false;
};

// Hides the different return types of the two verifiers: the stable one gives a release, the
// employee-test one a release together with an expired flag.
Outcome verify(Trial& s) {
    const std::string body = body_of(s);
    Outcome out;
    if (s.channel == ReleaseChannel::Stable) {
        auto r = packages::verify_stable_manifest(s.descriptor, bytes_of(body), s.key, s.at);
        if (!r) return Outcome{r.error().message, {}, false};
        out.release = *r;
    } else {
        auto r = packages::verify_test_manifest(s.descriptor, bytes_of(body), s.key, s.at);
        if (!r) return Outcome{r.error().message, {}, false};
        out.release = r->release;
        out.expired = r->expired;
    }
    // The release must keep the envelope byte for byte, including white space and padding, because
    // a later recheck verifies the stored bytes again.
    EXPECT_EQ(std::string(out.release->signed_envelope.begin(), out.release->signed_envelope.end()), body);
    return out;
}

// Breaks rules that later steps check, to show that those steps did not run.
void bad_date(Trial& s) {
    // Breaks two date rules at once: the issue time lies 5,000 seconds ahead where 300 are
    // allowed, and the expiry comes before the issue time.
    s.manifest.set_number("issued_at", now + 5'000);
    s.manifest.set_number("expires_at", now + 10);
}
// Zero is below the minimum of both channels, which is 1 on stable and 8 on employee-test.
void bad_size(Trial& s) { s.manifest.set_number("size", 0); }

std::string strip_pad(std::string text) {
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

// Adds the group order L to the scalar half: the same signature, not reduced.
std::string unreduced(std::string signature) {
    // Lowest byte first, like the scalar in the signature, so the addition can run upwards from
    // index 0.
    static constexpr unsigned char order[32] = {0xED, 0xD3, 0xF5, 0x5C, 0x1A, 0x63, 0x12, 0x58, 0xD6, 0x9C, 0xF7,
                                                0xA2, 0xDE, 0xF9, 0xDE, 0x14, 0, 0, 0, 0, 0, 0,
                                                0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        // The cast matters where char is signed: a byte of 0x80 or more would otherwise count as
        // negative. For example 0xF0 + 0xED gives 0x1DD, which stores 0xDD and carries 1.
        const unsigned sum = static_cast<unsigned char>(signature[32 + i]) + order[i] + carry;
        signature[32 + i] = static_cast<char>(sum & 0xFF);
        // No carry is left after the last byte: a reduced scalar is below L, and twice L still
        // fits in 32 bytes. The sum satisfies the same curve equation, so only a check that the
        // scalar is reduced can refuse it.
        carry = sum >> 8;
    }
    return signature;
}

// Fills an exact number of bytes with mostly three-byte letters, so the changelog limits are shown
// to count bytes and not characters. For 65,536 bytes it writes 21,845 letters, which is 65,535
// bytes, and one "a".
std::string thai_and_ascii(std::size_t bytes) {
    std::string text;
    while (text.size() + 3 <= bytes) text += "\xE0\xB8\x81";  // ก, three bytes
    text.append(bytes - text.size(), 'a');
    return text;
}

// One table serves both channels, since they check in the same order but differ in texts and in
// some limits.
struct StepCase {
    const char* name;
    std::function<void(Trial&)> change;
    const char* stable;  // the stable channel's text; "" verified; nullptr not a case there
    const char* test;    // the same for the employee-test channel
};

const char* const identity = "Unknown application identity";
const char* const bad_version = "Invalid application version";

// The numbers in the table are the verifier's steps in order. A new case belongs under the step
// that should refuse it, ideally with a fault of a later step added, so that a changed order shows
// up as a different text.
const StepCase step_cases[] = {
    // 1
    {"a descriptor that is not built in, with a bad date",
     [](Trial& s) { s.descriptor.label = "Qx kelto"; bad_date(s); }, identity, identity},
    // 2
    {"a body of 262,145 bytes that is not JSON", [](Trial& s) { s.body = std::string(262'145, 'x'); },
     "Release metadata is too large", "TEST metadata is too large"},
    {"a valid body padded to 262,145 bytes", [](Trial& s) { s.pad_to = 262'145; }, "Release metadata is too large",
     "TEST metadata is too large"},
    {"a valid body padded to 262,144 bytes", [](Trial& s) { s.pad_to = 262'144; }, "", ""},
    // 3
    {"a truncated envelope", [](Trial& s) { s.body = "{\"payload\":\"e30=\""; }, "Invalid signed release envelope",
     "Invalid signed TEST envelope"},
    {"an envelope with a third key and a bad payload",
     [](Trial& s) {
         // Three characters are no complete base64 group, so decoding the payload before judging
         // the envelope would give the encoding error instead.
         s.edit_payload_b64 = [](std::string) { return std::string("abc"); };
         s.envelope = [](const std::string& p, const std::string& g) {
             return "{\"payload\":\"" + p + "\",\"signature\":\"" + g + "\",\"note\":\"\"}";
         };
     },
     "Invalid signed release envelope", "Invalid signed TEST envelope"},
    {"an envelope with a repeated key",
     [](Trial& s) {
         // Both copies hold the same value, so nothing is ambiguous here; the repetition itself is
         // the fault.
         s.envelope = [](const std::string& p, const std::string& g) {
             return "{\"payload\":\"" + p + "\",\"payload\":\"" + p + "\",\"signature\":\"" + g + "\"}";
         };
     },
     "Invalid signed release envelope", "Invalid signed TEST envelope"},
    {"an envelope without its signature",
     [](Trial& s) { s.envelope = [](const std::string& p, const std::string&) { return "{\"payload\":\"" + p + "\"}"; }; },
     "Invalid signed release envelope", "Invalid signed TEST envelope"},
    {"an envelope key that differs only in case",
     [](Trial& s) {
         s.envelope = [](const std::string& p, const std::string& g) {
             return "{\"Payload\":\"" + p + "\",\"signature\":\"" + g + "\"}";
         };
     },
     "Invalid signed release envelope", "Invalid signed TEST envelope"},
    {"an envelope with a null payload",
     [](Trial& s) {
         s.envelope = [](const std::string&, const std::string& g) { return "{\"payload\":null,\"signature\":\"" + g + "\"}"; };
     },
     "Invalid signed release envelope", "Invalid signed TEST envelope"},
    {"an envelope array of three",
     [](Trial& s) {
         s.envelope = [](const std::string& p, const std::string& g) { return "[\"" + p + "\",\"" + g + "\",\"\"]"; };
     },
     "Invalid signed release envelope", "Invalid signed TEST envelope"},
    {"an envelope array in the wrong order",
     [](Trial& s) {
         // Both texts are still valid base64, so the swap passes the envelope and encoding steps.
         // The manifest then stands where the signature belongs, and its length is not 64 bytes.
         s.envelope = [](const std::string& p, const std::string& g) { return "[\"" + g + "\",\"" + p + "\"]"; };
     },
     "Invalid release signature", "Invalid TEST signature"},
    {"an envelope as a two-element array",
     [](Trial& s) {
         // In the array form the payload comes first and the signature second; white space between
         // and around the elements is accepted.
         s.envelope = [](const std::string& p, const std::string& g) { return " [\"" + p + "\",\n\"" + g + "\"]\r\n"; };
     },
     "", ""},
    // 4
    {"a payload without its pad characters and a bad signature encoding",
     [](Trial& s) {
         // Base64 needs pad characters only if the length is no multiple of three. Spaces are
         // added until that holds, because strip_pad would otherwise have nothing to remove. They
         // are added before signing, so the signature stays valid.
         s.edit_payload = [](std::string p) {
             while (p.size() % 3 == 0) p += ' ';
             return p;
         };
         s.edit_payload_b64 = strip_pad;
         // A 64-byte signature encodes with two pad characters, so this breaks the signature's
         // encoding as well. The payload's error must still be the one reported.
         s.edit_signature_b64 = strip_pad;
     },
     "Invalid release payload encoding", "Invalid TEST encoding"},
    {"a payload with a line break inside",
     [](Trial& s) { s.edit_payload_b64 = [](std::string p) { return p.insert(8, "\\n"); }; },
     "Invalid release payload encoding", "Invalid TEST encoding"},
    {"a payload in the URL-safe alphabet",
     [](Trial& s) {
         s.edit_payload_b64 = [](std::string p) {
             for (char& c : p) c = c == '+' ? '-' : c == '/' ? '_' : c;
             // The payload may contain neither "+" nor "/", so four URL-safe characters are put in
             // to make sure some are there. Adding a whole group of four keeps the length valid
             // and leaves the alphabet as the only fault.
             return p.substr(0, 4) + "-_-_" + p.substr(4);
         };
     },
     "Invalid release payload encoding", "Invalid TEST encoding"},
    // 5
    {"a signature without its pad characters and a key that is no point",
     [](Trial& s) {
         s.edit_signature_b64 = strip_pad;
         // A key that is no curve point would be refused one step later, so the text shows that
         // the signature is decoded before the key is used.
         s.key = key_with_y(2);
     },
     "Invalid release signature encoding", "Invalid TEST signature encoding"},
    {"a signature with a space inside",
     [](Trial& s) { s.edit_signature_b64 = [](std::string g) { return g.insert(4, " "); }; },
     "Invalid release signature encoding", "Invalid TEST signature encoding"},
    // 6
    {"a key that is no curve point and a short signature",
     [](Trial& s) {
         s.key = key_with_y(2);
         // Drops the last byte. The wrong length would be reported at the next step, so the key
         // error proves that the key is checked first.
         s.edit_signature = [](std::string g) { return g.substr(0, 63); };
     },
     "Invalid release verification key", "Invalid TEST key"},
    // 7
    {"a signature of 63 bytes and no manifest",
     [](Trial& s) {
         s.edit_signature = [](std::string g) { return g.substr(0, 63); };
         // An empty array has none of the manifest's fields and would be refused as a manifest,
         // but the signature's length has to be judged before the payload is read.
         s.edit_payload = [](std::string) { return std::string("[]"); };
     },
     "Invalid release signature", "Invalid TEST signature"},
    {"a signature of 65 bytes", [](Trial& s) { s.edit_signature = [](std::string g) { return g + "x"; }; },
     "Invalid release signature", "Invalid TEST signature"},
    // 8
    {"a signature made with another key over no manifest",
     [](Trial& s) {
         // Only the signer changes; the trial keeps the public key of signer 1. The signature is
         // well formed but belongs to another key, and the unreadable manifest must not be
         // reported ahead of it.
         s.signer = TestSigner(2);
         s.edit_payload = [](std::string) { return std::string("[]"); };
     },
     "Release signature is not trusted", "TEST signature is not trusted"},
    {"a small-order key (the neutral point)", [](Trial& s) { s.key = key_with_y(1); },
     "Release signature is not trusted", "TEST signature is not trusted"},
    {"a payload re-serialised with other white space",
     [](Trial& s) {
         // Adds a space after each comma once the signature is made. The result is still valid
         // JSON, which shows that the signature covers the exact bytes and not the parsed values.
         s.resend_payload = [](std::string p) {
             std::string spaced;
             for (char c : p) {
                 spaced += c;
                 if (c == ',') spaced += ' ';
             }
             return spaced;
         };
     },
     "Release signature is not trusted", "TEST signature is not trusted"},
    {"a signature whose scalar is not reduced", [](Trial& s) { s.edit_signature = unreduced; },
     "Release signature is not trusted", "TEST signature is not trusted"},
    // 9
    {"a manifest with an extra key and another app",
     [](Trial& s) {
         // The other app would be refused at step 11, so this text shows that the strict read
         // comes first. Among the number cases that follow, schema 4294967297 is 2^32 + 1 and
         // would turn into a valid 1 if it were cut to 32 bits.
         s.manifest.add("extra", "1");
         s.manifest.set_text("app", "ravik");
     },
     "Invalid release manifest", "Invalid TEST manifest"},
    {"size as a JSON string", [](Trial& s) { s.manifest.set("size", "\"4096\""); }, "Invalid release manifest",
     "Invalid TEST manifest"},
    {"size with a fraction", [](Trial& s) { s.manifest.set("size", "4096.0"); }, "Invalid release manifest",
     "Invalid TEST manifest"},
    {"size with an exponent", [](Trial& s) { s.manifest.set("size", "4096e0"); }, "Invalid release manifest",
     "Invalid TEST manifest"},
    {"a negative size", [](Trial& s) { s.manifest.set("size", "-4096"); }, "Invalid release manifest",
     "Invalid TEST manifest"},
    {"size past 64 bits", [](Trial& s) { s.manifest.set("size", "18446744073709551616"); }, "Invalid release manifest",
     "Invalid TEST manifest"},
    {"schema past 32 bits", [](Trial& s) { s.manifest.set("schema", "4294967297"); }, "Invalid release manifest",
     "Invalid TEST manifest"},
    {"a null changelog", [](Trial& s) { s.manifest.set("changelog", "null"); }, "Invalid release manifest",
     "Invalid TEST manifest"},
    {"a missing key", [](Trial& s) { s.manifest.remove("sha256"); }, "Invalid release manifest",
     "Invalid TEST manifest"},
    {"a repeated key", [](Trial& s) { s.manifest.add("version", "\"1.4.2\""); }, "Invalid release manifest",
     "Invalid TEST manifest"},
    {"a key that differs only in case", [](Trial& s) { s.manifest.rename("app", "App"); },
     "Invalid release manifest", "Invalid TEST manifest"},
    {"a payload that is not JSON", [](Trial& s) { s.edit_payload = [](std::string p) { return p.substr(1); }; },
     "Invalid release manifest", "Invalid TEST manifest"},
    {"an employee-test manifest on the stable channel",
     [](Trial& s) { s.manifest = good_manifest(ReleaseChannel::EmployeeTest, "kelto", now); }, "Invalid release manifest",
     nullptr},
    {"a stable manifest on the employee-test channel",
     [](Trial& s) { s.manifest = good_manifest(ReleaseChannel::Stable, "kelto", now); }, nullptr,
     "Invalid TEST manifest"},
    {"a manifest array one field short",
     [](Trial& s) {
         s.manifest.remove("installer");
         // Ignores the object text and writes the array when the body is built, so the fixed URL
         // is included. The lambda refers to this very trial, which must therefore stay in place
         // until verify returns.
         s.edit_payload = [&s](std::string) { return s.manifest.array_text(); };
     },
     "Invalid release manifest", "Invalid TEST manifest"},
    {"a manifest as an array", [](Trial& s) { s.edit_payload = [&s](std::string) { return s.manifest.array_text(); }; },
     "", ""},
    // 10
    {"an installer the channel does not know, for another app",
     [](Trial& s) {
         s.manifest.set_text("installer", "windows-exe");
         // On stable both faults give the same text. On employee-test the installer has its own
         // text, which shows that it is judged before the app.
         s.manifest.set_text("app", "ravik");
     },
     "Release is for a different application or platform", "Unsupported TEST installer"},
    {"the macOS installer kind", [](Trial& s) { s.manifest.set_text("installer", "macos-app-zip"); },
     "Release is for a different application or platform", "Unsupported TEST installer"},
    {"a managed ZIP installer", [](Trial& s) { s.manifest.set_text("installer", "windows-managed-zip"); },
     "Release is for a different application or platform", ""},
    {"an MSI installer", [](Trial& s) { s.manifest.set_text("installer", "windows-msi"); }, "", ""},
    // 11
    {"another app's release with a bad version",
     [](Trial& s) {
         s.manifest.set_text("app", "ravik");
         // The version has two parts where three are required. Its error belongs to the next step
         // and must not appear while the app is wrong.
         s.manifest.set_text("version", "1.4");
     },
     "Release is for a different application or platform", "Wrong TEST channel/application/platform"},
    {"an app id that differs in case", [](Trial& s) { s.manifest.set_text("app", "Kelto"); },
     "Release is for a different application or platform", "Wrong TEST channel/application/platform"},
    {"another target", [](Trial& s) { s.manifest.set_text("target", "universal-apple-darwin"); },
     "Release is for a different application or platform", "Wrong TEST channel/application/platform"},
    {"schema 2 on the stable channel", [](Trial& s) { s.manifest.set_number("schema", 2); },
     "Release is for a different application or platform", nullptr},
    {"schema 1 on the employee-test channel", [](Trial& s) { s.manifest.set_number("schema", 1); }, nullptr,
     "Wrong TEST channel/application/platform"},
    {"the stable channel named in a test manifest", [](Trial& s) { s.manifest.set_text("channel", "stable"); }, nullptr,
     "Wrong TEST channel/application/platform"},
    {"a publisher signature claimed", [](Trial& s) { s.manifest.set_text("os_publisher_signature", "signed"); },
     nullptr, "Wrong TEST channel/application/platform"},
    // 12
    {"a two-part version with a bad date",
     [](Trial& s) {
         // The version must be well formed before it can be compared with the app's minimum, and
         // both come before the dates.
         s.manifest.set_text("version", "1.4");
         bad_date(s);
     },
     bad_version, bad_version},
    {"a pre-release version", [](Trial& s) { s.manifest.set_text("version", "1.4.2-rc.1"); }, bad_version, bad_version},
    // 13
    {"a version below the app's minimum with a bad date",
     [](Trial& s) {
         // One patch number below the minimum; 0.9.26 itself is accepted in the next case.
         s.manifest.set_text("version", "0.9.25");
         bad_date(s);
     },
     "This release predates mandatory employee authorization", "TEST release predates employee authorization"},
    {"the app's minimum version", [](Trial& s) { s.manifest.set_text("version", "0.9.26"); }, "", ""},
    // 14
    {"issued 301 s ahead, with a bad size",
     [](Trial& s) {
         // One second beyond the allowance for clocks that run apart. The bad size would be
         // refused at the next step.
         s.manifest.set_number("issued_at", now + 301);
         bad_size(s);
     },
     "Release metadata is expired or has an invalid date", "TEST metadata is expired or outside its seven-day lifetime"},
    {"issued 300 s ahead", [](Trial& s) { s.manifest.set_number("issued_at", now + 300); }, "", ""},
    {"issued at its expiry",
     [](Trial& s) {
         // Both times lie in the past, so the issue time is not ahead. An expired employee-test
         // release would still verify, so its refusal here shows that the expiry must be strictly
         // later than the issue time.
         s.manifest.set_number("issued_at", now - 10);
         s.manifest.set_number("expires_at", now - 10);
     },
     "Release metadata is expired or has an invalid date", "TEST metadata is expired or outside its seven-day lifetime"},
    {"expiring now (employee-test: expired)", [](Trial& s) { s.manifest.set_number("expires_at", now); },
     "Release metadata is expired or has an invalid date", ""},
    {"a lifetime of 604,800 s",
     [](Trial& s) {
         s.manifest.set_number("issued_at", now - 1'000);
         // The lifetime counts from the issue time and not from the present. This release runs
         // exactly seven days and still has 603,800 seconds left, so no other date rule
         // interferes.
         s.manifest.set_number("expires_at", now - 1'000 + 604'800);
     },
     "", ""},
    {"a lifetime of 604,801 s",
     [](Trial& s) {
         s.manifest.set_number("issued_at", now - 1'000);
         // One second more than seven days. Only the employee-test channel limits the lifetime, so
         // stable still accepts it.
         s.manifest.set_number("expires_at", now - 1'000 + 604'801);
     },
     "", "TEST metadata is expired or outside its seven-day lifetime"},
    {"now + 300 saturating at the largest time",
     [](Trial& s) {
         // A plain sum of this time and 300 would wrap round to 199, and the release would seem to
         // be issued far in the future. Held at the largest value, the limit still lies above the
         // issue time, which is only 50 seconds ahead.
         s.at = u64_max - 100;
         s.manifest.set_number("issued_at", u64_max - 50);
         s.manifest.set_number("expires_at", u64_max);
     },
     "", ""},
    // 15
    {"size 0 with a URL for another path",
     [](Trial& s) {
         s.manifest.set_number("size", 0);
         s.manifest.set_text("url", "https://elsewhere.test/x.msi");
         // Needed so that the foreign URL survives until it is signed. It would be refused at step
         // 16, so the size error shows which check runs first.
         s.keep_url_fixed = false;
     },
     "Invalid release size or checksum", "Invalid TEST size or checksum"},
    {"size 1", [](Trial& s) { s.manifest.set_number("size", 1); }, "", "Invalid TEST size or checksum"},
    {"size 7", [](Trial& s) { s.manifest.set_number("size", 7); }, "", "Invalid TEST size or checksum"},
    {"size 8", [](Trial& s) { s.manifest.set_number("size", 8); }, "", ""},
    {"size 2,147,483,648", [](Trial& s) { s.manifest.set_number("size", 2'147'483'648); }, "", ""},
    {"size 2,147,483,649", [](Trial& s) { s.manifest.set_number("size", 2'147'483'649); },
     "Invalid release size or checksum", "Invalid TEST size or checksum"},
    {"a changelog of 65,536 bytes", [](Trial& s) { s.manifest.set_text("changelog", thai_and_ascii(65'536)); }, "",
     "Invalid TEST size or checksum"},
    {"a changelog of 65,537 bytes", [](Trial& s) { s.manifest.set_text("changelog", thai_and_ascii(65'537)); },
     "Invalid release size or checksum", "Invalid TEST size or checksum"},
    {"a changelog of 32,768 bytes", [](Trial& s) { s.manifest.set_text("changelog", thai_and_ascii(32'768)); }, "", ""},
    {"a changelog of 32,769 bytes", [](Trial& s) { s.manifest.set_text("changelog", thai_and_ascii(32'769)); }, "",
     "Invalid TEST size or checksum"},
    {"a checksum with one upper-case letter",
     [](Trial& s) {
         std::string sha = s.manifest.text_of("sha256");
         // The sample checksum begins with "9f", so this changes just the case of one valid digit.
         // The URL is rebuilt from the changed checksum and gives no second fault.
         sha[1] = 'F';
         s.manifest.set_text("sha256", sha);
     },
     "Invalid release size or checksum", "Invalid TEST size or checksum"},
    {"a checksum of 64 bytes with a non-ASCII digit",
     [](Trial& s) {
         std::string sha = s.manifest.text_of("sha256");
         // Two ASCII digits give way to one character of two bytes. The text keeps its 64 bytes,
         // so a length check alone would pass it; each byte has to be a lower-case hexadecimal
         // digit.
         sha.replace(0, 2, "\xD9\xA3");  // ARABIC-INDIC DIGIT THREE
         s.manifest.set_text("sha256", sha);
     },
     "Invalid release size or checksum", "Invalid TEST size or checksum"},
    {"a checksum of 63 digits",
     [](Trial& s) { s.manifest.set_text("sha256", s.manifest.text_of("sha256").substr(1)); },
     "Invalid release size or checksum", "Invalid TEST size or checksum"},
    // 16
    {"a URL whose scheme differs",
     [](Trial& s) {
         std::string url = s.manifest.text_of("url");
         // Cuts the five letters of "https" and keeps the rest from the colon on, so host and path
         // still match.
         s.manifest.set_text("url", "http" + url.substr(5));
         s.keep_url_fixed = false;
     },
     "Release URL is outside the fixed Savoli package path", "TEST URL is outside the fixed package path"},
    {"a URL whose host differs in one byte",
     [](Trial& s) {
         std::string url = s.manifest.text_of("url");
         // Index 20, the last byte of the base, turns "releases.test" into "releases.tesu". The
         // length stays the same, so the whole host has to be compared.
         url[std::string_view(base).size() - 1] = 'u';
         s.manifest.set_text("url", url);
         s.keep_url_fixed = false;
     },
     "Release URL is outside the fixed Savoli package path", "TEST URL is outside the fixed package path"},
    {"a URL whose path differs in one byte",
     [](Trial& s) {
         std::string url = s.manifest.text_of("url");
         // Both ".msi" and ".zip" take four characters, so the fifth from the end is the last
         // digit of the checksum. It is "8" in the sample, which makes the URL disagree with the
         // sha256 field.
         url[url.size() - 5] = 'b';
         s.manifest.set_text("url", url);
         s.keep_url_fixed = false;
     },
     "Release URL is outside the fixed Savoli package path", "TEST URL is outside the fixed package path"},
    {"a URL with a trailing slash",
     [](Trial& s) {
         s.manifest.set_text("url", s.manifest.text_of("url") + "/");
         s.keep_url_fixed = false;
     },
     "Release URL is outside the fixed Savoli package path", "TEST URL is outside the fixed package path"},
    {"a URL whose extension is in capitals",
     [](Trial& s) {
         std::string url = s.manifest.text_of("url");
         // Shifts the last three letters to upper case, for example "msi" to "MSI", since the URL
         // must match exactly.
         for (std::size_t i = url.size() - 3; i < url.size(); ++i) url[i] = static_cast<char>(url[i] - 'a' + 'A');
         s.manifest.set_text("url", url);
         s.keep_url_fixed = false;
     },
     "Release URL is outside the fixed Savoli package path", "TEST URL is outside the fixed package path"},
    {"a URL of the other channel's path",
     [](Trial& s) {
         fix_url(s.manifest, s.channel == ReleaseChannel::Stable ? ReleaseChannel::EmployeeTest : ReleaseChannel::Stable);
         // Without this, body_of would put the URL back on the trial's own channel and the release
         // would verify.
         s.keep_url_fixed = false;
     },
     "Release URL is outside the fixed Savoli package path", "TEST URL is outside the fixed package path"},
};

// Runs the table once for each channel and compares the full error text, so a refusal by the wrong
// step fails as clearly as a missing one.
TEST_F(ReleaseTest, EachStepRefusesWithItsTextAndNothingAfterItRuns) {
    for (ReleaseChannel channel : {ReleaseChannel::Stable, ReleaseChannel::EmployeeTest}) {
        const bool stable = channel == ReleaseChannel::Stable;
        for (const StepCase& c : step_cases) {
            const char* expected = stable ? c.stable : c.test;
            // A null text marks a case that does not exist for this channel, while an empty text
            // means that the release must verify.
            if (expected == nullptr) continue;
            Trial s;
            s.channel = channel;
            // Set before the case's change runs, because the changes edit this manifest or replace
            // it as a whole.
            s.manifest = good_manifest(channel, "kelto", now);
            c.change(s);
            const Outcome out = verify(s);
            EXPECT_EQ(out.error, expected) << (stable ? "stable: " : "employee-test: ") << c.name;
        }
    }
}

// Follows the signed values into the result for both channels: the fields on the release itself,
// the full manifest, and the same manifest sent as an array.
TEST_F(ReleaseTest, AVerifiedReleaseCarriesTheSignedFields) {
    for (ReleaseChannel channel : {ReleaseChannel::Stable, ReleaseChannel::EmployeeTest}) {
        SCOPED_TRACE(channel == ReleaseChannel::Stable ? "stable" : "employee test");
        Trial object_form;
        object_form.channel = channel;
        object_form.manifest = good_manifest(channel, "kelto", now);
        const Outcome out = verify(object_form);
        EXPECT_EQ(out.error, "");
        // A refused outcome holds no release, so the checks below would dereference an empty
        // optional.
        if (out.error != "") continue;
        const VerifiedRelease& r = *out.release;
        EXPECT_EQ(r.version, "1.4.2");
        EXPECT_EQ(r.changelog, "Faster start-up.");
        EXPECT_EQ(r.size, 4096u);
        EXPECT_EQ(r.channel, channel);
        EXPECT_FALSE(out.expired);
        const bool stable = channel == ReleaseChannel::Stable;
        const std::string url = std::string(base) + (stable ? "/native-updates/" : "/native-test-updates/") +
                                "kelto/x86_64-pc-windows-msvc/1.4.2-"
                                "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08." +
                                (stable ? "msi" : "zip");
        // The channels differ in schema, URL and installer and agree in everything else. The
        // sample is issued 60 seconds before the test's present and expires one day after it.
        const packages::Manifest expected{stable ? 1u : 2u,
                                          "kelto",
                                          "x86_64-pc-windows-msvc",
                                          "1.4.2",
                                          now - 60,
                                          now + 86'400,
                                          "Faster start-up.",
                                          url,
                                          "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
                                          4096,
                                          stable ? "windows-msi" : "windows-managed-zip"};
        EXPECT_EQ(r.manifest, expected);

        // The array form of the same manifest gives the same fields.
        Trial array_form;
        array_form.channel = channel;
        array_form.manifest = good_manifest(channel, "kelto", now);
        // The capture is by reference, so the array is written from the manifest as it stands
        // after body_of has fixed the URL.
        array_form.edit_payload = [&array_form](std::string) { return array_form.manifest.array_text(); };
        const Outcome from_array = verify(array_form);
        EXPECT_EQ(from_array.error, "");
        if (from_array.error != "") continue;
        EXPECT_EQ(from_array.release->manifest, expected);
    }
}

// An expired employee-test release still verifies and only carries a flag, so the caller can
// decide what follows. The limit is inclusive: a release that expires exactly now counts as
// expired.
TEST_F(ReleaseTest, EmployeeTestExpiryIsReportedNotRefused) {
    struct Case {
        std::uint64_t expires_at;
        bool expired;
    };
    for (const Case c : {Case{now - 1, true}, Case{now, true}, Case{now + 1, false}}) {
        Trial s;
        s.channel = ReleaseChannel::EmployeeTest;
        s.manifest = good_manifest(s.channel, "kelto", now);
        // Keeps the issue time before each tested expiry and the lifetime under seven days, so
        // only the flag can differ.
        s.manifest.set_number("issued_at", now - 1'000);
        s.manifest.set_number("expires_at", c.expires_at);
        const Outcome out = verify(s);
        EXPECT_EQ(out.error, "") << c.expires_at;
        if (out.error != "") continue;
        EXPECT_EQ(out.expired, c.expired) << c.expires_at;
    }
}

// A recheck takes the stored bytes and a given time. Unlike the first verification, it refuses an
// expired employee-test release outright, so both channels return an error from the second of
// expiry on.
TEST_F(ReleaseTest, RecheckVerifiesTheStoredEnvelopeAtTheGivenTime) {
    const TestSigner signer(1);
    struct Case {
        ReleaseChannel channel;
        std::uint64_t at;
        const char* error;  // "" verified
    };
    // Matches the one-day expiry that good_manifest sets. The cases on either side of it depend on
    // that value.
    const std::uint64_t expires = now + 86'400;
    const Case cases[] = {
        {ReleaseChannel::EmployeeTest, now, ""},
        {ReleaseChannel::EmployeeTest, expires - 1, ""},
        {ReleaseChannel::EmployeeTest, expires, "TEST release metadata is expired"},
        {ReleaseChannel::EmployeeTest, expires + 100, "TEST release metadata is expired"},
        {ReleaseChannel::Stable, now, ""},
        {ReleaseChannel::Stable, expires, "Release metadata is expired or has an invalid date"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        // Signs the sample manifest directly, without the Trial steps, so its URL has to be right
        // as good_manifest delivers it.
        const std::string envelope = envelope_text(signer, good_manifest(c.channel, "kelto", now).object_text());
        auto r = packages::recheck_release_envelope(c.channel, kelto(), bytes_of(envelope), signer.public_key(), c.at);
        EXPECT_EQ(r ? std::string() : r.error().message, c.error) << c.at;
        if (r) {
            EXPECT_EQ(r->channel, c.channel);
        }
    }
    // The channel decides the rules: a stable envelope is no employee-test one.
    const std::string stable = envelope_text(signer, good_manifest(ReleaseChannel::Stable, "kelto", now).object_text());
    EXPECT_EQ(packages::recheck_release_envelope(ReleaseChannel::EmployeeTest, kelto(), bytes_of(stable),
                                                 signer.public_key(), now)
                  .error()
                  .message,
              "Invalid TEST manifest");
}

// The text is decoded strictly and then measured: missing padding, line breaks and foreign
// characters give the encoding error, while text that decodes to a length other than 32 bytes
// gives the length error.
TEST(ReleaseKeyTest, DecodesTheBuiltInTextAfreshByTheBase64Rules) {
    // 32 bytes encode to 44 characters, the last of them a pad, so cutting the text to 43 removes
    // just that pad.
    const std::string good = base64(std::string(32, '\x11'));
    struct Case {
        std::string text;
        const char* error;  // nullptr: decodes
    };
    const Case cases[] = {
        {good, nullptr},
        {good.substr(0, 43), "Invalid built-in key"},                 // pad missing
        {good.substr(0, 20) + "\n" + good.substr(20), "Invalid built-in key"},
        {good + "\n", "Invalid built-in key"},
        {"RELEASE-KEY-NOT-ISSUED", "Invalid built-in key"},           // the production placeholder
        {"", "Invalid built-in key length"},
        {base64(std::string(31, '\x11')), "Invalid built-in key length"},
        {base64(std::string(33, '\x11')), "Invalid built-in key length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto key = packages::decode_release_key_text(c.text);
        if (c.error == nullptr) {
            EXPECT_TRUE(succeeded(key)) << c.text;
            if (!key) continue;
            ReleaseKey expected;
            expected.fill(0x11);
            EXPECT_EQ(*key, expected);
        } else {
            EXPECT_FALSE(key) << c.text;
            if (key) continue;
            EXPECT_EQ(key.error().message, c.error) << c.text;
        }
    }
    // The local build's key is a test key that decodes.
    EXPECT_TRUE(succeeded(packages::decode_release_key()));
}

TEST(UnixNowSecs, DropsTheFractionAndRefusesAClockBefore1970) {
    // The clock counts milliseconds. The 999 left over are dropped and not rounded up to the next
    // second.
    EXPECT_EQ(*packages::unix_now_secs(FixedWallClock(1'800'000'000'999)), 1'800'000'000u);
    // Zero is the earliest valid time and must not be mistaken for a clock that has no value.
    EXPECT_EQ(*packages::unix_now_secs(FixedWallClock(0)), 0u);
    auto before_1970 = packages::unix_now_secs(FixedWallClock(std::nullopt));
    ASSERT_FALSE(before_1970);
    EXPECT_EQ(before_1970.error().message, "System clock is invalid");
    // The system clock is read through the same rule.
    auto system = packages::unix_now_secs();
    ASSERT_TRUE(succeeded(system));
    // Only a lower bound, since the real time changes; it shows that the system clock is also
    // converted to seconds.
    EXPECT_GT(*system, 1'700'000'000u);
}

// Each known target gives a file extension and an installer kind. The match is exact, so another
// toolchain, a capital letter or a trailing space is refused.
TEST(InstallerForTarget, KnowsTwoTargets) {
    auto windows = packages::installer_for_target("x86_64-pc-windows-msvc");
    ASSERT_TRUE(succeeded(windows));
    EXPECT_EQ(windows->first, "msi");
    EXPECT_EQ(windows->second, packages::InstallerKind::WindowsMsi);
    auto mac = packages::installer_for_target("universal-apple-darwin");
    ASSERT_TRUE(succeeded(mac));
    EXPECT_EQ(mac->first, "zip");
    EXPECT_EQ(mac->second, packages::InstallerKind::MacosAppZip);
    for (const char* other : {"", "x86_64-pc-windows-gnu", "X86_64-pc-windows-msvc", "x86_64-pc-windows-msvc "}) {
        SCOPED_TRACE(other);
        auto refused = packages::installer_for_target(other);
        EXPECT_FALSE(refused) << other;
        if (refused) continue;
        EXPECT_EQ(refused.error().message, "Unsupported release target");
    }
    // Neither target above yields the managed ZIP kind, so its text is checked here on its own.
    EXPECT_EQ(packages::installer_kind_text(packages::InstallerKind::WindowsManagedZip), "windows-managed-zip");
}

}  // namespace
