// Fuzzes the strict readers of release metadata and the verification in
// front of them: whatever a reader takes must read back the same once
// written out again, in either form, and verification of any body must end
// in one of the fixed texts, never in a reader's own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_require.h"
#include "packages/app_table.h"
#include "packages/release_manifest.h"
#include "packages/release_verify.h"
#include "platform/json.h"

using fuzz::require;

namespace {

namespace json = platform::json;

// The span borrows the buffer's memory, so the buffer has to outlive every use of it.
std::span<const std::uint8_t> bytes_of(const platform::SecretBuffer& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.view().data()), text.view().size()};
}

// Runs the callback on a writer over a fresh buffer. The callback must close whatever object or
// array it opens, since the text is returned just as it stands when the callback ends.
template <class Write>
platform::SecretBuffer written(Write write) {
    platform::SecretBuffer out;
    json::Writer writer(out);
    write(writer);
    return out;
}

// Input the reader refuses is no finding; the check starts once an envelope was accepted. The
// object is written with the signature before the payload, so its reader has to go by key, while
// the array carries no names and depends on payload coming first.
void check_envelope(std::span<const std::uint8_t> data) {
    const auto envelope = packages::read_envelope(data);
    if (!envelope) return;
    const auto object = written([&](json::Writer& w) {
        w.begin_object().key("signature").string(envelope->signature).key("payload").string(envelope->payload).end_object();
    });
    const auto array = written([&](json::Writer& w) {
        w.begin_array().string(envelope->payload).string(envelope->signature).end_array();
    });
    require(packages::read_envelope(bytes_of(object)) == envelope, "an envelope object reads back");
    require(packages::read_envelope(bytes_of(array)) == envelope, "an envelope array reads back");
}

// Writes the fields both manifest kinds have in common, into an object or array the caller has
// already opened. Without keys the position alone tells the fields apart, so this order has to
// match the one the array reader expects, with the schema written before it by the caller.
void write_shared(json::Writer& w, const packages::Manifest& m, bool with_keys) {
    const auto key = [&](std::string_view name) -> json::Writer& { return with_keys ? w.key(name) : w; };
    key("app").string(m.app);
    key("target").string(m.target);
    key("version").string(m.version);
    key("issued_at").number(m.issued_at);
    key("expires_at").number(m.expires_at);
    key("changelog").string(m.changelog);
    key("url").string(m.url);
    key("sha256").string(m.sha256);
    key("size").number(m.size);
    key("installer").string(m.installer);
}

// An accepted manifest is written as an object and as an array whatever form the input had, so
// each input also tests the form it did not use.
void check_manifest(std::span<const std::uint8_t> data) {
    const auto manifest = packages::read_manifest(data);
    if (!manifest) return;
    for (bool as_object : {true, false}) {
        const auto text = written([&](json::Writer& w) {
            // Only the object form gets a key here; the schema number that follows is then either
            // that key's value or the array's first element.
            as_object ? w.begin_object().key("schema") : w.begin_array();
            w.number(std::uint64_t{manifest->schema});
            write_shared(w, *manifest, as_object);
            as_object ? w.end_object() : w.end_array();
        });
        require(packages::read_manifest(bytes_of(text)) == manifest, "a manifest reads back in both forms");
    }
    // Uses the original input, not the rewritten text: bytes accepted as a stable manifest must be
    // refused by the employee-test reader.
    require(!packages::read_test_manifest(data), "no document is both manifests");
}

// Only the object form is written for this kind. Its two extra fields go between the schema and
// the shared ones, and dropping either from the text would make the comparison fail.
void check_test_manifest(std::span<const std::uint8_t> data) {
    const auto manifest = packages::read_test_manifest(data);
    if (!manifest) return;
    const packages::Manifest shared = packages::shared_fields(*manifest);
    const auto text = written([&](json::Writer& w) {
        w.begin_object().key("schema").number(std::uint64_t{manifest->schema});
        w.key("os_publisher_signature").string(manifest->os_publisher_signature);
        w.key("channel").string(manifest->channel);
        write_shared(w, shared, true);
        w.end_object();
    });
    require(packages::read_test_manifest(bytes_of(text)) == manifest, "a test manifest reads back");
}

// The texts come in pairs, stable then TEST, from the size limit through to the untrusted
// signature. The list ends there, so a message from any step after the signature check fails the
// run just as a reader's own message does.
bool is_fixed_text(std::string_view text) {
    static constexpr std::string_view texts[] = {
        "Release metadata is too large", "TEST metadata is too large",
        "Invalid signed release envelope", "Invalid signed TEST envelope",
        "Invalid release payload encoding", "Invalid TEST encoding",
        "Invalid release signature encoding", "Invalid TEST signature encoding",
        "Invalid release signature", "Invalid TEST signature",
        "Release signature is not trusted", "TEST signature is not trusted",
    };
    return std::find(std::begin(texts), std::end(texts), text) != std::end(texts);
}

}  // namespace

// The readers get the raw input directly, because verification ends at the signature and would not
// show what they make of a manifest. Both verifications use the same row, key and constant last
// argument, so the outcome of a saved input depends on its bytes alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    check_envelope(bytes);
    check_manifest(bytes);
    check_test_manifest(bytes);

    // No one holds the key's secret half here, so every body stops at the signature check.
    packages::ReleaseKey key{};
    key[0] = 9;  // y = 9 is a point of the curve
    const packages::AppDescriptor& app = packages::suite_apps()[0];
    auto stable = packages::verify_stable_manifest(app, bytes, key, 1'800'000'000);
    require(!stable && is_fixed_text(stable.error().message), "stable verification ends in a fixed text");
    auto test = packages::verify_test_manifest(app, bytes, key, 1'800'000'000);
    require(!test && is_fixed_text(test.error().message), "employee-test verification ends in a fixed text");
    return 0;
}
