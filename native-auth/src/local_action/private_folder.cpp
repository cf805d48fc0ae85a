/*
 * Hands out the bytes of a peer record only after its folder and the file itself have passed
 * checks of path, kind and access. The checks done in this process come first, and a PowerShell
 * script run in a child process then gives its verdict. The folder is judged before the file is
 * opened, and the path is checked once more while the file is open. Every refusal carries the same
 * error, so a caller cannot tell which step said no.
 */
#include "native_auth/private_folder.h"

#include <array>
#include <span>
#include <utility>

#include "native_auth/bridge_child.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/native_path.h"
#include "platform/path_guard.h"
#include "platform/powershell.h"
#include "platform/utf8.h"
#include "private_acl_script.h"

namespace native_auth {

namespace {

using platform::fail;
namespace fs = std::filesystem;

constexpr std::array<std::string_view, 3> record_names = {"ravik.json", "kelto.json", "linto.json"};

platform::Status<AuthError> unavailable() { return fail(AuthError::CredentialStoreUnavailable); }

// A folder as itself, a link not followed: a real directory.
platform::Status<AuthError> check_real_directory(const fs::path& path) {
    const auto kind = platform::link_status(path);
    if (!kind || *kind != platform::LinkKind::Directory) return unavailable();
    return {};
}

// Matches the exact bytes of the last component and ignores the folder: "ravik.json" passes,
// "Ravik.json" and "ravik.json.bak" do not.
bool is_record_name(const fs::path& path) {
    const std::string name = platform::path_to_utf8(path.filename());
    if (!platform::utf8::is_valid(name)) return false;
    for (const std::string_view known : record_names) {
        if (name == known) return true;
    }
    return false;
}

// The read of an opened record: the open file's own kind and size, the script's
// verdict on it, then at most one byte past the cap.
platform::Result<platform::SecretBuffer, AuthError> read_open_record(const fs::path& path,
                                                                     const platform::MonotonicClock& clock) {
    // No final link, and no wait on a FIFO planted under the record's name.
    auto file = platform::File::open(path, {.mode = platform::OpenMode::ReadOnly,
                                            .final_link = platform::FinalLink::Refuse,
                                            .permissions = 0600,
                                            .wait = platform::OpenWait::Never});
    if (!file) return fail(AuthError::CredentialStoreUnavailable);
    // FinalLink::Refuse speaks only for the last component. This second look is for a link put
    // higher up in the path between the check in read_peer_record and the open.
    if (auto again = check_private_path(path); !again) return again.failure();
    const auto status = file->status();
    // The status comes from the open handle, so it describes the very file that will be read,
    // whatever the path names by now. Failing here also saves starting the script's child process.
    if (!status || !status->is_regular() || status->size > kPeerRecordFileCap) {
        return fail(AuthError::CredentialStoreUnavailable);
    }
    if (auto owner_only = run_private_acl_script(path, AclScriptMode::Check, clock); !owner_only) {
        return owner_only.failure();
    }
    platform::SecretBuffer bytes;
    // The extra byte makes an oversized record visible. A record of exactly kPeerRecordCap bytes
    // passes, while a longer one fills the buffer and is refused below instead of being cut off
    // unnoticed.
    bytes.resize(kPeerRecordCap + 1);
    auto got = file->read_full(std::span(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()));
    if (!got || *got > kPeerRecordCap) return fail(AuthError::CredentialStoreUnavailable);
    // Drops the unread tail, so that the buffer's size is the record's length and a parser sees
    // nothing after the JSON.
    bytes.truncate(*got);
    return bytes;
}

}  // namespace

// The length comes from the stored size, so the byte array needs no closing zero.
std::string_view private_acl_script_text() {
    return {reinterpret_cast<const char*>(private_acl_script::private_acl_ps1), private_acl_script::private_acl_ps1_size};
}

// Only builds the path: the folder is neither created nor checked here. Empty when the local app
// data folder cannot be found.
std::optional<fs::path> private_folder_path() {
    auto root = platform::local_app_data();
    if (!root) return std::nullopt;
    return *root / platform::path_from_utf8(kPrivateFolderBelowLocalAppData);
}

platform::Status<AuthError> check_private_path(const fs::path& path) {
    if (!platform::is_absolute_path(path)) return unavailable();
    for (const fs::path& component : path) {
        // Whole components are compared, so a folder named "..x" passes. A real ".." is refused
        // even where it would lead back to the same place, as in "C:\a\b\..\b".
        if (component == "..") return unavailable();
    }
    if (!platform::reject_any_reparse_point(path)) return unavailable();
    return {};
}

// The cheap tests run first, so the script is started only for a real directory reached by an
// accepted path.
platform::Status<AuthError> check_private_dir(const fs::path& path, const platform::MonotonicClock& clock) {
    if (auto checked = check_private_path(path); !checked) return checked;
    if (auto real = check_real_directory(path); !real) return real;
    return run_private_acl_script(path, AclScriptMode::Check, clock);
}

platform::Status<AuthError> run_private_acl_script(const fs::path& path, AclScriptMode mode,
                                                   const platform::MonotonicClock& clock) {
    // The path and the mode travel as named variables beside the command and are not pasted into
    // the script text. Quotes or dollar signs in a folder name therefore cannot change what the
    // script does.
    auto command = platform::windows_powershell_command(
        {"-NoLogo", "-NoProfile", "-NonInteractive", "-Command", std::string(private_acl_script_text())},
        {{std::string(kAclPathVariable), platform::path_to_utf8(path)},
         {std::string(kAclPrepareVariable), mode == AclScriptMode::Prepare ? "1" : "0"}});
    if (!command) return unavailable();
    auto output = run_bridge_child(std::move(*command), kAclScriptOutputCap, clock);
    // Only the exact answer "ok" counts. No output, extra text or a failed child is a refusal, so
    // a script that stops half way cannot pass.
    if (!output || *output != "ok") return unavailable();
    return {};
}

platform::Result<platform::SecretBuffer, AuthError> read_peer_record(const fs::path& path,
                                                                     const platform::MonotonicClock& clock) {
    // The name is tested before anything touches the disk, so a path with another file name goes
    // no further.
    if (!is_record_name(path)) return fail(AuthError::CredentialStoreUnavailable);
    const fs::path parent = path.parent_path();
    // A bare "ravik.json" has an empty parent and stops here, as there would be no folder to
    // check.
    if (parent.empty() || parent == path) return fail(AuthError::CredentialStoreUnavailable);
    if (auto folder = check_private_dir(parent, clock); !folder) return folder.failure();
    if (auto checked = check_private_path(path); !checked) return checked.failure();
    return read_open_record(path, clock);
}

}  // namespace native_auth
