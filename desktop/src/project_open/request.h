// Project-open requests: what a start hands in, the request text stored in
// the inbox (built byte for byte), its strict reader, and the validation that
// turns a stored action into something the owner can act on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/result.h"
#include "platform/secret.h"

namespace project_open {

// What a submitting process asks the owner for.
struct SubmitAction {
    struct Focus {
        bool operator==(const Focus&) const = default;
    };
    struct Launch {
        std::string app_id;  // the id of a built-in app
        bool operator==(const Launch&) const = default;
    };
    struct Project {
        std::filesystem::path path;  // absolute; its extension already checked
        bool operator==(const Project&) const = default;
    };
    std::variant<Focus, Launch, Project> value;
};

// The action as a request file holds it, externally tagged. A build writes
// the project variant of its own system and refuses the other one.
struct RequestAction {
    struct Focus {
        bool operator==(const Focus&) const = default;
    };
    struct Launch {
        std::string app_id;
        bool operator==(const Launch&) const = default;
    };
    struct WindowsProject {
        std::vector<std::uint16_t> units;  // UTF-16 code units
        bool operator==(const WindowsProject&) const = default;
    };
    struct UnixProject {
        std::vector<std::uint8_t> bytes;
        bool operator==(const UnixProject&) const = default;
    };
    std::variant<Focus, Launch, WindowsProject, UnixProject> value;
    bool operator==(const RequestAction&) const = default;
};

// One request file.
struct Packet {
    std::uint8_t schema = 0;
    RequestAction action;
    bool operator==(const Packet&) const = default;
};

// A validated request.
struct OpenRequest {
    struct Focus {
        bool operator==(const Focus&) const = default;
    };
    struct Launch {
        std::string app_id;  // the table row's own text
        bool operator==(const Launch&) const = default;
    };
    struct Project {
        std::filesystem::path path;  // canonical, an existing ".rkproj" file
        bool operator==(const Project&) const = default;
    };
    std::variant<Focus, Launch, Project> value;
    bool operator==(const OpenRequest&) const = default;
};

// The largest request text a submitter stores and a reader accepts.
inline constexpr std::size_t max_request_bytes = 262'144;

// Succeeds when the last component's extension is "rkproj" in any ASCII case.
// Never touches the file system.
platform::Status<> check_project_extension(const std::filesystem::path& path);

// The canonical path of an existing project file, links resolved.
platform::Result<std::filesystem::path> check_project_file(const std::filesystem::path& path);

// The request text exactly as stored: compact JSON, keys in a fixed order.
platform::SecretBuffer build_request_text(const SubmitAction& action);

// Reads a request text: one `Packet`, white space around it only, schema 1.
platform::Result<Packet> parse_request_text(std::string_view text);

platform::Result<OpenRequest> validate_project_request(RequestAction action);

}  // namespace project_open
