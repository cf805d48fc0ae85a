/*
 * Turns raw bytes into an envelope or a manifest by one shared route. The bytes are parsed as JSON
 * under the metadata cap, the value is opened as a record against a list of field names, and a
 * small collector copies the fields into a struct while it remembers a failure. A caller gets a
 * complete struct or nothing. Only the form is settled here; dates, sizes, names and signatures
 * are judged by the code that calls these readers.
 */
#include "packages/release_manifest.h"

#include <string_view>

#include "platform/json.h"

namespace packages {
namespace {

namespace json = platform::json;

constexpr std::string_view envelope_fields[] = {"payload", "signature"};
constexpr std::string_view manifest_fields[] = {"schema",    "app", "target", "version", "issued_at", "expires_at",
                                                "changelog", "url", "sha256", "size",    "installer"};
// The order of the names is part of the format, because a record may also come as a plain array
// matched by position. The channel is then the second element, so moving a name here changes which
// documents can be read.
constexpr std::string_view test_manifest_fields[] = {
    "schema",     "channel",   "os_publisher_signature", "app",    "target", "version",  "issued_at",
    "expires_at", "changelog", "url",                    "sha256", "size",   "installer"};

std::optional<json::Value> parse_document(std::span<const std::uint8_t> document) {
    const std::string_view text(reinterpret_cast<const char*>(document.data()), document.size());
    // Only the length limit is replaced; the nesting limit keeps the parser's own default.
    auto value = json::parse(text, json::ParseLimits{release_metadata_cap, json::ParseLimits{}.max_depth});
    if (!value) return std::nullopt;
    return std::move(value).value();
}

// Collects the fields of one record; the first failure spoils the rest.
class Fields {
public:
    explicit Fields(const json::Record& record) : record_(record) {}

    // A failed read leaves `out` as it was and later reads still run, so the struct means nothing
    // until ok() has been asked.
    void text(std::string_view name, std::string& out) {
        auto got = record_.string(name);
        if (got) out.assign(*got); else ok_ = false;
    }
    void u64(std::string_view name, std::uint64_t& out) {
        auto got = record_.u64(name);
        if (got) out = *got; else ok_ = false;
    }
    void u32(std::string_view name, std::uint32_t& out) {
        auto got = record_.u32(name);
        if (got) out = *got; else ok_ = false;
    }
    bool ok() const { return ok_; }

private:
    // Borrowed, so the record must outlive this object; read_record keeps both in one scope.
    const json::Record& record_;
    bool ok_ = true;
};

template <class Record, std::size_t N, class Fill>
std::optional<Record> read_record(std::span<const std::uint8_t> document, const std::string_view (&names)[N],
                                  Fill fill) {
    const auto value = parse_document(document);
    if (!value) return std::nullopt;
    auto record = json::Record::open(*value, names);
    if (!record) return std::nullopt;
    Fields fields(*record);
    Record out;
    fill(fields, out);
    // Without this check a missing or mistyped field would pass with its default, for example a
    // size of 0.
    if (!fields.ok()) return std::nullopt;
    return out;
}

// The eleven fields both manifests have, by name, so their order in the
// record does not matter.
template <class Record>
void read_shared(Fields& f, Record& m) {
    f.u32("schema", m.schema);
    f.text("app", m.app);
    f.text("target", m.target);
    f.text("version", m.version);
    f.u64("issued_at", m.issued_at);
    f.u64("expires_at", m.expires_at);
    f.text("changelog", m.changelog);
    f.text("url", m.url);
    f.text("sha256", m.sha256);
    f.u64("size", m.size);
    f.text("installer", m.installer);
}

}  // namespace

std::optional<Envelope> read_envelope(std::span<const std::uint8_t> document) {
    return read_record<Envelope>(document, envelope_fields, [](Fields& f, Envelope& e) {
        f.text("payload", e.payload);
        f.text("signature", e.signature);
    });
}

std::optional<Manifest> read_manifest(std::span<const std::uint8_t> document) {
    return read_record<Manifest>(document, manifest_fields, [](Fields& f, Manifest& m) { read_shared(f, m); });
}

std::optional<TestManifest> read_test_manifest(std::span<const std::uint8_t> document) {
    return read_record<TestManifest>(document, test_manifest_fields, [](Fields& f, TestManifest& m) {
        read_shared(f, m);
        f.text("channel", m.channel);
        f.text("os_publisher_signature", m.os_publisher_signature);
    });
}

// The values are matched to the members of Manifest by position. Many are strings, so a changed
// member order there would swap fields without a compile error. The channel and the publisher note
// are left behind, and callers that need them must take them from the test manifest.
Manifest shared_fields(const TestManifest& m) {
    return Manifest{m.schema, m.app,       m.target, m.version, m.issued_at, m.expires_at,
                    m.changelog, m.url, m.sha256, m.size, m.installer};
}

}  // namespace packages
