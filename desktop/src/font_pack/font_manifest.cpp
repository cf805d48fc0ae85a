/*
 * Turns the compiled-in manifest text into a list of entries and refuses the whole list if one of
 * them breaks a rule. Parsing first settles that the fields exist with the right types; the loader
 * then checks the counts, each path, size, digest and kind, and last the total size. Installing
 * and checking the pack both build file paths from these entries, so the path rules here are what
 * keep those paths inside the pack folder.
 */
#include "font_pack/font_manifest.h"

#include <set>

#include "font_pack_data.h"
#include "platform/json.h"
#include "platform/result.h"
#include "platform/sha256.h"

namespace font_pack {
namespace {

using platform::fail;
using platform::Result;

constexpr std::string_view entry_fields[] = {"path", "bytes", "sha256", "kind"};
constexpr std::string_view manifest_fields[] = {"familyCount", "fontFileCount", "files"};
// Keys beyond the listed ones are ignored, so the manifest text may carry more fields than are
// read here.
constexpr platform::json::RecordRules manifest_rules{.unknown = platform::json::UnknownKeys::Ignore};

Result<Entry> read_entry(const platform::json::Value& value) {
    auto record = platform::json::Record::open(value, entry_fields, manifest_rules);
    if (!record) return record.failure();
    auto path = record->string("path");
    if (!path) return path.failure();
    auto bytes = record->u64("bytes");
    if (!bytes) return bytes.failure();
    auto sha256 = record->string("sha256");
    if (!sha256) return sha256.failure();
    auto kind = record->string("kind");
    if (!kind) return kind.failure();
    // The strings are copied, so the entry stays valid after the parsed document is gone.
    return Entry{std::string(*path), *bytes, std::string(*sha256), std::string(*kind)};
}

Result<FontPackManifest> read_manifest(std::string_view text) {
    // The byte limit is the text's own length and so never refuses it; the depth limit of 16 is
    // the one that can.
    auto parsed = platform::json::parse(text, {.max_bytes = text.size(), .max_depth = 16});
    if (!parsed) return parsed.failure();
    auto record = platform::json::Record::open(*parsed, manifest_fields, manifest_rules);
    if (!record) return record.failure();
    FontPackManifest manifest;
    auto families = record->u64("familyCount");
    if (!families) return families.failure();
    auto fonts = record->u64("fontFileCount");
    if (!fonts) return fonts.failure();
    const platform::json::Value* files = record->find("files");
    if (!files->is_array()) return fail(platform::json::wrong_type_message);
    manifest.family_count = *families;
    manifest.font_file_count = *fonts;
    for (const platform::json::Value& element : files->elements()) {
        auto entry = read_entry(element);
        if (!entry) return entry.failure();
        manifest.files.push_back(std::move(*entry));
    }
    return manifest;
}

// Every part a plain name, split as the platform splits paths: repeated
// slashes and "." parts drop out; no root, no "..", no leading dot.
bool has_plain_parts(std::string_view path) {
    // A colon would allow a drive letter such as "C:" and a backslash would act as a second
    // separator on Windows, so both are refused anywhere in the path.
    if (path.find('\\') != std::string_view::npos || path.find(':') != std::string_view::npos ||
        path.find('\0') != std::string_view::npos || path.starts_with('/')) {
        return false;
    }
    std::size_t start = 0;
    // For "families/a/../b" the third part is "..", which begins with a dot and is not ".", so the
    // path is refused. The loop also runs at start == size, where a trailing slash leaves an empty
    // part: "families/" gives "families", then "", and then ends.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != "." && part.starts_with('.')) return false;
        start = end + 1;
    }
    return true;
}

bool is_hex_digest(std::string_view text) {
    if (text.size() != 64) return false;
    for (const char c : text) {
        const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit) return false;
    }
    return true;
}

bool is_known_kind(std::string_view kind) { return kind == "font" || kind == "metadata" || kind == "license"; }

}  // namespace

// The view carries its own length and points into static data, so it may be kept for as long as
// the program runs.
std::string_view built_in_manifest_text() {
    return {reinterpret_cast<const char*>(font_pack_data::manifest_json), font_pack_data::manifest_json_size};
}

std::string_view built_in_archive_digest() {
    return {reinterpret_cast<const char*>(font_pack_data::archive_sha256), font_pack_data::archive_sha256_size};
}

Result<FontPackManifest> load_font_manifest() { return load_font_manifest_text(built_in_manifest_text()); }

Result<FontPackManifest> load_font_manifest_text(std::string_view text) {
    auto manifest = read_manifest(text);
    if (!manifest) return manifest;
    if (manifest->family_count != pack_family_count || manifest->font_file_count != pack_font_file_count ||
        manifest->files.size() != pack_entry_count) {
        return fail(invalid_manifest_message);
    }
    // The views point into the entries' own strings, so the file list must not change while this
    // set is in use.
    std::set<std::string_view> seen;
    std::uint64_t total = 0;
    for (const Entry& entry : manifest->files) {
        // Evaluation stops at the first failed test, so a path enters the set only once its form
        // is accepted. A repeated path makes the insert report false and is refused as an invalid
        // entry.
        const bool valid = has_plain_parts(entry.path) && entry.path.size() >= 9 &&
                           entry.path.starts_with("families/") && seen.insert(entry.path).second &&
                           entry.bytes >= 1 && entry.bytes <= max_font_file_bytes && is_hex_digest(entry.sha256);
        if (!valid) return fail(invalid_entry_message);
        if (!is_known_kind(entry.kind)) return fail(invalid_kind_message);
        // The sum cannot overflow: 327 entries of at most 8,388,608 bytes come to 2,743,074,816,
        // far below the 64-bit limit. They can still pass the pack's limit of 54,525,952, hence
        // the check after the loop.
        total += entry.bytes;
    }
    if (total > max_pack_bytes) return fail(pack_too_large_message);
    return manifest;
}

// The result points into the caller's entries and lives only as long as they do; it is null when
// no path matches.
const Entry* find_font_entry(std::span<const Entry> entries, std::string_view name) {
    for (const Entry& entry : entries) {
        if (entry.path == name) return &entry;
    }
    return nullptr;
}

std::string sha256_hex(std::span<const unsigned char> bytes) { return platform::sha256_hex(bytes); }

}  // namespace font_pack
