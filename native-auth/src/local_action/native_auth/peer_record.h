// The peer record a running editor publishes in the private folder: who it
// is, where it listens, what it runs, for which account and device, and the
// token the hub must echo. Releasing a record zeroes its token.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/secret.h"

namespace native_auth {

inline constexpr std::size_t kPeerTokenBytes = 64;
inline constexpr std::array<std::string_view, 3> kBridgeAppIds = {"ravik", "kelto", "linto"};

struct PeerRecord {
    std::uint8_t protocol_version = 0;
    std::string app;
    std::uint32_t pid = 0;
    std::uint16_t port = 0;
    std::string peer_instance;
    std::filesystem::path executable;
    std::string account_id;
    std::string device_id;
    platform::SecretBuffer token;
};

bool is_bridge_app_id(std::string_view app);

// The nine members as an object (any order, each once, no other) or as an
// array in declared order, white space only around it. A read failure
// carries the reader's text; every token text read is zeroed.
platform::Result<PeerRecord> parse_peer_record(std::string_view bytes);

// The record rules, tested in order.
bool validate_peer_record(const PeerRecord& record, std::string_view app);

// Two canonical paths, component by component, each byte for byte.
bool same_canonical_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace native_auth
