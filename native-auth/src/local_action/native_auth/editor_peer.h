// Finding and trusting a running editor: the private folder made and kept
// owner-only, the editor's record read under its rules, and the record held
// to the signed-in account, this device and the installed executable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "native_auth/auth_error.h"
#include "native_auth/peer_record.h"
#include "native_auth/session_monitor.h"
#include "platform/clock.h"
#include "platform/result.h"

namespace native_auth {

// A trusted running editor, owned by the assistant worker that talks to it.
struct EditorPeer {
    PeerRecord record;  // as read and trusted at lookup
    std::filesystem::path record_path;
    std::string lease;  // empty until the first context exchange
    std::filesystem::path canonical_executable;
    SessionMonitorHandle monitor;
    std::uint64_t generation = 0;  // the monitor's lease generation at lookup
};

// AuthError 1, 3, 7, 9 or 10 as the lookup's steps fail; the monitor handle
// is given up on failure.
platform::Result<EditorPeer, AuthError> connect_editor_peer(std::string_view app,
                                                            const std::filesystem::path& expected_executable,
                                                            SessionMonitorHandle monitor,
                                                            const platform::MonotonicClock& clock);
platform::Result<EditorPeer, AuthError> connect_editor_peer(std::string_view app,
                                                            const std::filesystem::path& expected_executable,
                                                            SessionMonitorHandle monitor);

// The re-read record held to the trusted one: 7 when it cannot be read, 1
// when it does not parse, 9 when it breaks the rules, differs, or its
// executable resolves elsewhere.
platform::Status<AuthError> recheck_peer_record(const EditorPeer& peer, const platform::MonotonicClock& clock);

}  // namespace native_auth
