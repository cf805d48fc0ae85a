/*
 * Turns the output of two Windows command-line tools into one hash that stands for this user on
 * this machine, and keeps it for the process. The uncached call runs the registry tool, then the
 * account tool, picks one value from each text, joins them with fixed parts and hashes the result.
 * The cached call goes through a mutex-guarded cell first and stores only successes, so a failed
 * attempt is tried again on the next call.
 */
#include "native_auth/device_identity.h"

#include <mutex>
#include <vector>

#include "native_auth/bridge_child.h"
#include "native_auth/text_checks.h"
#include "platform/environment.h"
#include "platform/native_path.h"
#include "platform/sha256.h"
#include "platform/utf8.h"
#include "settings/settings.h"

namespace native_auth {

namespace {

using platform::fail;

constexpr std::string_view registry_tool = "System32/reg.exe";
constexpr std::string_view account_tool = "System32/whoami.exe";

// Pieces of `text` between runs of white space; empty pieces are skipped.
std::vector<std::string_view> white_space_pieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t piece_start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto decoded = platform::utf8::decode(text, pos);
        const std::size_t next = pos + decoded.length;
        // Bytes that do not decode never separate pieces; they stay inside the piece around them.
        if (decoded.valid && is_white_space(decoded.code_point)) {
            if (pos > piece_start) pieces.push_back(text.substr(piece_start, pos - piece_start));
            piece_start = next;
        }
        pos = next;
    }
    if (text.size() > piece_start) pieces.push_back(text.substr(piece_start));
    return pieces;
}

// The path below the system root is resolved first, and a tool that cannot be resolved gives the
// same error as one that fails to run. The child gets no extra environment entries.
platform::Result<std::string, AuthError> run_tool(std::string_view below_system_root,
                                                  std::vector<std::string> arguments,
                                                  const platform::MonotonicClock& clock) {
    auto program = platform::system_tool_path(below_system_root);
    if (!program) return fail(AuthError::CredentialStoreUnavailable);
    return run_system_tool({.program = std::move(*program), .arguments = std::move(arguments), .environment = {}},
                           clock);
}

// A set-once cell: the first identity stored stays for the process.
struct IdentityCache {
    std::mutex mutex;
    std::optional<DeviceIdentity> identity;
};

IdentityCache& identity_cache() {
    static IdentityCache cache;
    return cache;
}

}  // namespace

std::optional<std::string> parse_machine_guid(std::string_view registry_output) {
    std::size_t line_start = 0;
    // The bound includes the size itself, so empty output, or the empty line after a final line
    // feed, is looked at once and then ends the loop.
    while (line_start <= registry_output.size()) {
        const std::size_t feed = registry_output.find('\n', line_start);
        std::string_view line = registry_output.substr(
            line_start, feed == std::string_view::npos ? std::string_view::npos : feed - line_start);
        if (feed != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find("MachineGuid") != std::string_view::npos) {
            const auto pieces = white_space_pieces(line);
            // For example, `    MachineGuid    REG_SZ    ab-12` splits into three pieces and gives
            // `ab-12`.
            return std::string(pieces.back());  // the line holds at least "MachineGuid"
        }
        if (feed == std::string_view::npos) break;
        line_start = feed + 1;
    }
    return std::nullopt;
}

std::string parse_user_sid(std::string_view account_output) {
    std::string_view text = trim_white_space(account_output);
    if (const std::size_t comma = text.rfind(','); comma != std::string_view::npos) text.remove_prefix(comma + 1);
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return std::string(text);
}

std::string device_identity_input(std::string_view label, std::string_view guid, std::string_view sid) {
    std::string input;
    for (const std::string_view part : {label, kDevicePlatformName, guid, sid}) {
        input.append(part);
        // The zero byte keeps neighbouring parts apart: without it `ab` then `c` would hash the
        // same as `a` then `bc`. Changing the parts, their order or this byte changes the
        // identity, and records made with the old one stop matching.
        input.push_back('\0');
    }
    return input;
}

platform::Result<DeviceIdentity, AuthError> compute_device_identity_uncached(const platform::MonotonicClock& clock) {
    const auto root = platform::system_root();
    // An unset or relative root ends the call before either tool starts.
    if (!root || !platform::is_absolute_path(*root)) return fail(AuthError::CredentialStoreUnavailable);

    // `/reg:64` names the 64-bit registry view, so the value read does not depend on whether the
    // program is a 32-bit or 64-bit build.
    auto registry = run_tool(registry_tool,
                             {"query", "HKLM\\SOFTWARE\\Microsoft\\Cryptography", "/v", "MachineGuid", "/reg:64"},
                             clock);
    if (!registry) return registry.failure();
    const auto guid = parse_machine_guid(*registry);
    if (!guid) return fail(AuthError::CredentialStoreUnavailable);

    auto account = run_tool(account_tool, {"/user", "/fo", "csv", "/nh"}, clock);
    if (!account) return account.failure();
    const std::string sid = parse_user_sid(*account);

    return platform::sha256_hex(device_identity_input(settings::device_identity_label(), *guid, sid));
}

platform::Result<DeviceIdentity, AuthError> compute_device_identity(const platform::MonotonicClock& clock) {
    IdentityCache& cache = identity_cache();
    {
        // The lock covers the lookup alone. Held across the two tool runs, it would make other
        // threads wait for seconds.
        std::lock_guard lock(cache.mutex);
        if (cache.identity) return *cache.identity;
    }
    // Computed outside the lock: two threads may both compute, the first stored stays.
    auto computed = compute_device_identity_uncached(clock);
    if (!computed) return computed;
    std::lock_guard lock(cache.mutex);
    // A thread that comes second leaves the cell as it is and returns its own result.
    if (!cache.identity) cache.identity = *computed;
    return computed;
}

platform::Result<DeviceIdentity, AuthError> compute_device_identity() {
    const platform::SteadyClock clock;
    return compute_device_identity(clock);
}

}  // namespace native_auth
