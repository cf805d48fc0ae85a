/*
 * Turns the bytes of a peer record into a typed PeerRecord and judges its contents in a separate
 * step. Parsing settles the form: size cap, JSON, field types and integer widths, with the first
 * failure handed straight back. A record with port 0 or an unlisted app can therefore parse
 * without error. Callers must run the validation on the result before they rely on its values.
 */
#include "native_auth/peer_record.h"

#include <algorithm>
#include <limits>

#include "native_auth/editor_document.h"
#include "native_auth/private_folder.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/native_path.h"

namespace native_auth {

namespace {

using platform::fail;

// The count is written out, so raising it without adding a name would leave an empty name at the
// end and still compile. A new field needs an entry here as well as a read in parse_peer_record.
constexpr std::array<std::string_view, 9> record_fields = {
    "protocolVersion", "app", "pid", "port", "peerInstance", "executable", "accountId", "deviceId", "token"};
// Records are flat; nothing in them nests.
constexpr std::size_t record_depth = 2;

template <class Int>
platform::Result<Int> small_integer(const platform::json::Record& record, std::string_view field) {
    auto value = record.u64(field);
    if (!value) return value.failure();
    // The limit itself passes: for a 16-bit port 65535 is kept and 65536 is refused, where the
    // bare cast below would have wrapped it to 0.
    if (*value > std::numeric_limits<Int>::max()) return fail(platform::json::wrong_type_message);
    return static_cast<Int>(*value);
}

}  // namespace

bool is_bridge_app_id(std::string_view app) {
    return std::find(kBridgeAppIds.begin(), kBridgeAppIds.end(), app) != kBridgeAppIds.end();
}

platform::Result<PeerRecord> parse_peer_record(std::string_view bytes) {
    // The parsed tree keeps its strings in secret buffers, so the token read
    // so far is zeroed on every way out.
    auto parsed = platform::json::parse(bytes, {.max_bytes = kPeerRecordCap, .max_depth = record_depth});
    if (!parsed) return parsed.failure();
    auto record = platform::json::Record::open(*parsed, record_fields);
    if (!record) return record.failure();

    auto version = small_integer<std::uint8_t>(*record, "protocolVersion");
    if (!version) return version.failure();
    auto pid = small_integer<std::uint32_t>(*record, "pid");
    if (!pid) return pid.failure();
    auto port = small_integer<std::uint16_t>(*record, "port");
    if (!port) return port.failure();
    auto app = record->string("app");
    if (!app) return app.failure();
    auto instance = record->string("peerInstance");
    if (!instance) return instance.failure();
    auto executable = record->string("executable");
    if (!executable) return executable.failure();
    auto account = record->string("accountId");
    if (!account) return account.failure();
    auto device = record->string("deviceId");
    if (!device) return device.failure();
    auto token = record->string("token");
    if (!token) return token.failure();
    return PeerRecord{
        .protocol_version = *version,
        .app = std::string(*app),
        .pid = *pid,
        .port = *port,
        .peer_instance = std::string(*instance),
        .executable = platform::path_from_utf8(*executable),
        .account_id = std::string(*account),
        .device_id = std::string(*device),
        .token = platform::SecretBuffer(*token),
    };
}

bool validate_peer_record(const PeerRecord& record, std::string_view app) {
    // The app must match what the caller asked for and also be a listed bridge app, so two equal
    // but unlisted names still fail. The token length must be exact, neither shorter nor longer.
    return record.app == app && record.protocol_version == 1 && is_bridge_app_id(record.app) && record.pid != 0 &&
           record.port != 0 && platform::is_absolute_path(record.executable) && is_printable_field(record.peer_instance) &&
           is_printable_field(record.account_id) && is_printable_field(record.device_id) &&
           record.token.size() == kPeerTokenBytes;
}

// Compares spelling component by component and resolves nothing on disk, so both paths must
// already be canonical. Case counts, and a trailing separator makes a difference: "/a/b/" ends in
// an empty component that "/a/b" lacks.
bool same_canonical_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const std::filesystem::path& x, const std::filesystem::path& y) { return x.native() == y.native(); });
}

}  // namespace native_auth
