// The command line: what a start asks for, or the line it only prints.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/result.h"
#include "settings/hub_version.h"

namespace shell {

inline constexpr std::string_view version_line = "Savoli Desktop " SAVOLI_HUB_VERSION "\n";
inline constexpr std::string_view protocol_version_line = "Savoli project-open protocol 1\n";
inline constexpr std::string_view usage_text = "ใช้ Savoli Desktop เปิดไฟล์ .rkproj หรือเลือกโปรแกรมในแอป";

struct StartupRequest {
    struct None {
        bool operator==(const None&) const = default;
    };
    struct Launch {
        std::string_view app_id;  // the table row's own text
        bool operator==(const Launch&) const = default;
    };
    struct Project {
        std::filesystem::path path;  // absolute
        bool operator==(const Project&) const = default;
    };

    std::variant<None, Launch, Project> intent;
    bool quiet_start = false;  // only matters when another process owns the inbox

    bool operator==(const StartupRequest&) const = default;
};

// What reading the command line decided.
struct PrintLine {
    std::string_view line;  // with its line feed
    bool operator==(const PrintLine&) const = default;
};
struct StartupError {
    std::string message;
    bool operator==(const StartupError&) const = default;
};
using CommandLine = std::variant<PrintLine, StartupRequest, StartupError>;

// The current working folder, or the system's text when it cannot be read.
using CurrentFolder = std::function<platform::Result<std::filesystem::path>()>;
platform::Result<std::filesystem::path> process_current_folder();

// `arguments` are those after the program path (`platform::process_arguments`),
// compared byte for byte.
CommandLine read_command_line(std::span<const std::string> arguments, const CurrentFolder& current_folder);

}  // namespace shell
