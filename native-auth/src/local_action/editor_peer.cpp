/*
 * Looks up a running editor through its record file and decides whether that record may be
 * trusted, now and again later. `connect_editor_peer` prepares the folder, reads the record, and
 * compares it with the session, the device identity and the expected executable before it builds
 * an `EditorPeer`. `recheck_peer_record` reads the same file again and compares it with the copy
 * kept in that peer. Both end by resolving the executable's path, so a record is judged by the
 * file it leads to and not by its spelling.
 */
#include "native_auth/editor_peer.h"

#include <utility>

#include "native_auth/device_identity.h"
#include "native_auth/private_folder.h"
#include "platform/files.h"
#include "platform/secret.h"

namespace native_auth {

namespace {

using platform::fail;
namespace fs = std::filesystem;

// The folder exists, has no link on its way and is owner-only.
platform::Status<AuthError> prepare_private_folder(const fs::path& folder, const platform::MonotonicClock& clock) {
    // Checked before creation, so that no folder is made through a link, and again afterwards,
    // because the first check skips entries that do not exist yet.
    if (auto checked = check_private_path(folder); !checked) return checked;
    if (!platform::create_directories(folder)) return fail(AuthError::CredentialStoreUnavailable);
    if (auto checked = check_private_path(folder); !checked) return checked;
    if (auto prepared = run_private_acl_script(folder, AclScriptMode::Prepare, clock); !prepared) return prepared;
    return check_private_dir(folder, clock);
}

// A failed read keeps its own error code, while bytes that were read but do not parse become
// `InvalidResponse`.
platform::Result<PeerRecord, AuthError> read_record(const fs::path& path, const platform::MonotonicClock& clock) {
    auto bytes = read_peer_record(path, clock);
    if (!bytes) return bytes.failure();
    auto record = parse_peer_record(bytes->view());
    if (!record) return fail(AuthError::InvalidResponse);
    return std::move(*record);
}

// The canonical form of a record's executable must be the trusted one.
bool resolves_to(const fs::path& executable, const fs::path& canonical) {
    auto resolved = platform::final_path(executable);
    // A path that cannot be resolved counts as no match.
    return resolved && same_canonical_path(*resolved, canonical);
}

}  // namespace

platform::Result<EditorPeer, AuthError> connect_editor_peer(std::string_view app, const fs::path& expected_executable,
                                                            SessionMonitorHandle monitor,
                                                            const platform::MonotonicClock& clock) {
    const auto folder = private_folder_path();
    if (!folder) return fail(AuthError::CredentialStoreUnsupported);
    if (auto ready = prepare_private_folder(*folder, clock); !ready) return ready.failure();
    // The id becomes part of a file name just below, so it must be one of the known ids first;
    // `ravik` leads to `ravik.json`.
    if (!is_bridge_app_id(app)) return fail(AuthError::CredentialStoreUnsupported);

    fs::path record_path = *folder / platform::path_from_utf8(std::string(app) + ".json");
    auto record = read_record(record_path, clock);
    if (!record) return record.failure();

    auto canonical_executable = platform::final_path(expected_executable);
    if (!canonical_executable) return fail(AuthError::UnofficialApplication);
    const SessionSnapshot snapshot = read_session_snapshot(*monitor);
    if (!snapshot.account) return fail(AuthError::AccessDenied);
    // Kept in the peer for later comparison: once the monitor's generation moves on,
    // `reverify_editor_peer` refuses this peer.
    const std::uint64_t generation = monitor->lease_generation->load();
    // The comparisons that need only memory come first. The device identity may have to start two
    // child processes, so it is asked for only when the record has passed these.
    if (!validate_peer_record(*record, app) || !is_session_current(*monitor)) {
        return fail(AuthError::UnofficialApplication);
    }
    if (record->account_id != snapshot.account->id) return fail(AuthError::UnofficialApplication);
    auto identity = compute_device_identity(clock);
    if (!identity) return fail(AuthError::CredentialStoreUnavailable);
    if (record->device_id != *identity) return fail(AuthError::UnofficialApplication);
    if (!resolves_to(record->executable, *canonical_executable)) return fail(AuthError::UnofficialApplication);

    return EditorPeer{
        .record = std::move(*record),
        .record_path = std::move(record_path),
        .lease = {},
        .canonical_executable = std::move(*canonical_executable),
        .monitor = std::move(monitor),
        .generation = generation,
    };
}

platform::Result<EditorPeer, AuthError> connect_editor_peer(std::string_view app, const fs::path& expected_executable,
                                                            SessionMonitorHandle monitor) {
    const platform::SteadyClock clock;
    return connect_editor_peer(app, expected_executable, std::move(monitor), clock);
}

platform::Status<AuthError> recheck_peer_record(const EditorPeer& peer, const platform::MonotonicClock& clock) {
    auto fresh = read_record(peer.record_path, clock);
    if (!fresh) return fresh.failure();
    const PeerRecord& trusted = peer.record;
    if (!validate_peer_record(*fresh, trusted.app)) return fail(AuthError::UnofficialApplication);
    // The app is covered by the rule check above and the executable by the resolved path below.
    // The token goes through a constant-time comparison, so the time taken does not show where two
    // tokens first differ. The peer itself is never updated: an editor that restarted with a new
    // instance, process, port or token fails here and has to be looked up again.
    const bool same = fresh->peer_instance == trusted.peer_instance && fresh->pid == trusted.pid &&
                      fresh->port == trusted.port && fresh->account_id == trusted.account_id &&
                      fresh->device_id == trusted.device_id &&
                      platform::constant_time_equal(fresh->token.view(), trusted.token.view());
    if (!same) return fail(AuthError::UnofficialApplication);
    if (!resolves_to(fresh->executable, peer.canonical_executable)) return fail(AuthError::UnofficialApplication);
    return {};
}

}  // namespace native_auth
