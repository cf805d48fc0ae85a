/*
 * Turns a provenance record into compact JSON and back. Both directions share one list of key
 * names: the writer picks them by index, and the reader opens the parsed value against the whole
 * list before it takes the fields out by name.
 */
#include "packages/provenance_record.h"

#include <array>
#include <utility>

#include "platform/json.h"
#include "platform/secret.h"

namespace packages {

namespace json = platform::json;

namespace {

// The order is part of the stored form. The writer pairs each index with a field by hand, and a
// record stored as an array is read by position, so moving a name here without its value in the
// writer would store that value under the wrong key.
constexpr std::array<std::string_view, 7> record_fields = {
    "schema", "app", "version", "package_sha256", "channel", "installed_at", "signed_envelope",
};

// Deep enough for any record; the envelope inside is a string, not nested JSON.
constexpr std::size_t record_max_depth = 64;

}  // namespace

std::string serialize_provenance_record(const provenance::Record& record) {
    platform::SecretBuffer out;
    json::Writer writer(out);
    writer.begin_object()
        .key(record_fields[0]).number(static_cast<std::uint64_t>(record.schema))
        .key(record_fields[1]).string(record.app)
        .key(record_fields[2]).string(record.version)
        .key(record_fields[3]).string(record.package_sha256)
        .key(record_fields[4]).string(record.channel)
        .key(record_fields[5]).number(record.installed_at)
        .key(record_fields[6]).string(record.signed_envelope)
        .end_object();
    // The view points into `out`, which ends with this function, so the text is copied.
    return std::string(out.view());
}

platform::Result<provenance::Record> parse_provenance_record(std::string_view bytes) {
    auto value = json::parse(bytes, json::ParseLimits{provenance::record_max_bytes, record_max_depth});
    if (!value) return value.failure();
    auto fields = json::Record::open(*value, record_fields);
    if (!fields) return fields.failure();
    provenance::Record record;
    auto schema = fields->u32("schema");
    if (!schema) return schema.failure();
    record.schema = *schema;
    // Each key is paired with the address of its field. The first missing or unfit value ends the
    // parse, and the half-filled record is dropped.
    for (auto [field, out] : {std::pair{"app", &record.app}, std::pair{"version", &record.version},
                              std::pair{"package_sha256", &record.package_sha256}, std::pair{"channel", &record.channel},
                              std::pair{"signed_envelope", &record.signed_envelope}}) {
        auto text = fields->string(field);
        if (!text) return text.failure();
        *out = std::string(*text);
    }
    auto installed_at = fields->u64("installed_at");
    if (!installed_at) return installed_at.failure();
    record.installed_at = *installed_at;
    return record;
}

}  // namespace packages
