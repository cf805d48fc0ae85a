/*
 * Converts between the actions a start hands in, the JSON text of a request file and the validated
 * request. Reading has two stages: parse_request_text judges size, shape and schema, and
 * validate_project_request then looks at what the action means, asking the app table or the file
 * system. Text that parses can therefore still be refused, for example for a path with too many
 * units. A project path travels as a list of native path units, which validate_native_path turns
 * back into a path for check_project_file. The functions share no state beyond the constants.
 */
#include "project_open/request.h"

#include <algorithm>
#include <optional>

#include "packages/app_table.h"
#include "platform/ascii_text.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/native_path.h"

namespace project_open {

namespace fs = std::filesystem;
namespace json = platform::json;

namespace {

constexpr std::string_view extension_refused = "รองรับการเปิดโปรเจกต์ Savoli Ravik (.rkproj) เท่านั้น";
constexpr std::string_view project_unopenable = "เปิดไฟล์โปรเจกต์ไม่ได้ · ";
constexpr std::string_view project_missing = "ไฟล์โปรเจกต์ไม่มีอยู่หรือเป็นโฟลเดอร์";
constexpr std::string_view invalid_request = "Invalid project request";
constexpr std::string_view unsupported_request = "Unsupported project request";
constexpr std::string_view invalid_path = "Invalid project path";
constexpr std::string_view relative_path = "An absolute project path is required";
constexpr std::string_view foreign_path = "Project path belongs to a different OS";

constexpr std::uint8_t request_schema = 1;
constexpr std::string_view packet_fields[] = {"schema", "action"};
// The longest path Windows takes in its extended-length form; the byte form
// of POSIX paths is held to the same frame.
constexpr std::size_t max_path_units = 32'767;

// The last component, "." components and trailing separators ignored;
// none for a path that has none or ends in "..".
std::optional<std::string> final_component(const fs::path& path) {
    std::optional<std::string> last;
    // relative_path() leaves out the root, so "/" has no component and gives none. A trailing
    // separator shows up as an empty last part, so "/a/film.rkproj/" still yields "film.rkproj".
    for (const fs::path& part : path.relative_path()) {
        const std::string text = platform::path_to_utf8(part);
        if (text.empty() || text == ".") continue;
        last = text;
    }
    // Only a final ".." matters: "a/../film.rkproj" names a file, "film.rkproj/.." names a folder.
    if (last && *last == "..") return std::nullopt;
    return last;
}

// `project_variant` of the running system: the tag and the unit range.
bool native_is_bytes() { return platform::native_path_unit_kind() == platform::PathUnitKind::Bytes; }

platform::Result<OpenRequest> validate_native_path(std::span<const std::uint16_t> units) {
    if (units.empty() || units.size() > max_path_units) return platform::fail(invalid_path);
    // A zero unit would cut the path short in system calls that take zero-terminated names, so the
    // file checked would not be the file named.
    if (std::find(units.begin(), units.end(), std::uint16_t{0}) != units.end()) return platform::fail(invalid_path);
    const fs::path path = platform::path_from_native_units(units);
    // A relative path would be resolved against this process's current folder, not the
    // submitter's.
    if (!platform::is_absolute_path(path)) return platform::fail(relative_path);
    auto canonical = check_project_file(path);
    if (!canonical) return canonical.failure();
    return OpenRequest{OpenRequest::Project{std::move(*canonical)}};
}

// An array whose every element is an integer no larger than `max`.
template <class Unit>
std::optional<std::vector<Unit>> read_units(const json::Value& value, std::uint64_t max) {
    if (!value.is_array()) return std::nullopt;
    std::vector<Unit> units;
    units.reserve(value.elements().size());
    for (const json::Value& element : value.elements()) {
        const auto unit = element.as_u64();
        // Refusing values above `max` keeps the cast below exact: with a `max` of 255, 256 gives
        // none for the whole array instead of turning into 0.
        if (!unit || *unit > max) return std::nullopt;
        units.push_back(static_cast<Unit>(*unit));
    }
    return units;
}

// "Focus" may come as a bare string or as {"Focus": null}; the other tags need their data in an
// object with exactly one member. Both project tags are read on either system, so that
// validate_project_request can name the foreign one in its own error.
std::optional<RequestAction> read_action(const json::Value& value) {
    if (const auto name = value.as_string()) {
        if (*name == "Focus") return RequestAction{RequestAction::Focus{}};
        return std::nullopt;
    }
    if (!value.is_object() || value.members().size() != 1) return std::nullopt;
    const json::Member& member = value.members().front();
    const std::string_view tag = member.key.view();
    const json::Value& data = member.value;
    if (tag == "Focus" && data.is_null()) return RequestAction{RequestAction::Focus{}};
    if (tag == "Launch" && data.is_string()) return RequestAction{RequestAction::Launch{std::string(*data.as_string())}};
    if (tag == "WindowsProject") {
        if (auto units = read_units<std::uint16_t>(data, 0xFFFF)) return RequestAction{RequestAction::WindowsProject{std::move(*units)}};
    }
    if (tag == "UnixProject") {
        if (auto bytes = read_units<std::uint8_t>(data, 0xFF)) return RequestAction{RequestAction::UnixProject{std::move(*bytes)}};
    }
    return std::nullopt;
}

// The object form with exactly `schema` and `action`, or the array form of
// the two in that order.
std::optional<Packet> read_packet(const json::Value& value) {
    auto record = json::Record::open(value, packet_fields);
    if (!record) return std::nullopt;
    const auto schema_number = record->find("schema")->as_u64();
    // Numbers up to 255 pass here, so schema 2 with a readable action reaches parse_request_text
    // and gets the "Unsupported" message, while 256 counts as malformed.
    if (!schema_number || *schema_number > 0xFF) return std::nullopt;
    auto read = read_action(*record->find("action"));
    if (!read) return std::nullopt;
    return Packet{static_cast<std::uint8_t>(*schema_number), std::move(*read)};
}

}  // namespace

platform::Status<> check_project_extension(const fs::path& path) {
    const auto component = final_component(path);
    if (!component) return platform::fail(extension_refused);
    // The last dot decides: "film.old.rkproj" has the extension "rkproj" and "film.rkproj.bak" has
    // "bak".
    const auto dot = component->rfind('.');
    // No dot, or only a leading one (".rkproj"): no extension.
    if (dot == std::string::npos || dot == 0) return platform::fail(extension_refused);
    // Matching ASCII "rkproj" also proves the extension is UTF-8.
    if (!platform::equals_ignoring_ascii_case(std::string_view(*component).substr(dot + 1), "rkproj")) {
        return platform::fail(extension_refused);
    }
    return {};
}

platform::Result<fs::path> check_project_file(const fs::path& path) {
    // The name is judged first because that needs no file system; a wrong extension fails before a
    // link is resolved.
    auto extension = check_project_extension(path);
    if (!extension) return extension.failure();
    auto canonical = platform::final_path(path);
    if (!canonical) return platform::fail(std::string(project_unopenable) + canonical.error().message);
    // Only a plain file: the video editor would block on a FIFO or a device.
    auto kind = platform::link_status(*canonical);
    // A status that cannot be read and a wrong kind of file, such as a folder, end in the same
    // message.
    if (!kind || *kind != platform::LinkKind::Regular) return platform::fail(project_missing);
    return std::move(*canonical);
}

platform::SecretBuffer build_request_text(const SubmitAction& action) {
    platform::SecretBuffer text(std::size_t{128});
    json::Writer writer(text);
    writer.begin_object().key("schema").number(std::uint64_t{request_schema}).key("action");
    if (std::holds_alternative<SubmitAction::Focus>(action.value)) {
        writer.string("Focus");
    } else if (const auto* launch = std::get_if<SubmitAction::Launch>(&action.value)) {
        writer.begin_object().key("Launch").string(launch->app_id).end_object();
    } else {
        const auto& project = std::get<SubmitAction::Project>(action.value);
        writer.begin_object().key(native_is_bytes() ? "UnixProject" : "WindowsProject").begin_array();
        // Numbers keep units that form no valid Unicode text, which a JSON string could not carry.
        // "/a" is written as [47,97].
        for (std::uint16_t unit : platform::native_path_units(project.path)) writer.number(std::uint64_t{unit});
        writer.end_array().end_object();
    }
    writer.end_object();
    return text;
}

platform::Result<Packet> parse_request_text(std::string_view text) {
    auto value = json::parse(text, json::ParseLimits{max_request_bytes, json::ParseLimits{}.max_depth});
    if (!value) return platform::fail(invalid_request);
    auto packet = read_packet(*value);
    if (!packet) return platform::fail(invalid_request);
    if (packet->schema != request_schema) return platform::fail(unsupported_request);
    return std::move(*packet);
}

platform::Result<OpenRequest> validate_project_request(RequestAction action) {
    if (std::holds_alternative<RequestAction::Focus>(action.value)) return OpenRequest{OpenRequest::Focus{}};
    if (const auto* launch = std::get_if<RequestAction::Launch>(&action.value)) {
        const packages::AppDescriptor* row = packages::find_suite_app(launch->app_id);
        if (row == nullptr) return platform::fail(packages::unknown_app_identity_message);
        return OpenRequest{OpenRequest::Launch{std::string(row->id)}};
    }
    if (const auto* windows = std::get_if<RequestAction::WindowsProject>(&action.value)) {
        // The tag alone decides, before a unit is looked at, because the units of another system
        // have no meaning here.
        if (native_is_bytes()) return platform::fail(foreign_path);
        return validate_native_path(windows->units);
    }
    const auto& unix_project = std::get<RequestAction::UnixProject>(action.value);
    if (!native_is_bytes()) return platform::fail(foreign_path);
    // Widening the bytes to 16-bit units lets both systems share one check; the values stay at 255
    // or below.
    const std::vector<std::uint16_t> units(unix_project.bytes.begin(), unix_project.bytes.end());
    return validate_native_path(units);
}

}  // namespace project_open
