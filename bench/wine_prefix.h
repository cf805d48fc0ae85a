// A Wine prefix of a bench's own, in a folder of its own, for the whole run:
// made before any round, then kept up by a persistent wineserver, so that
// neither the prefix's making nor Wine's session start is timed. For the
// benches that run the Windows build's programs under Wine.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "shell/tests/process.h"

namespace bench {

class WinePrefix {
public:
    // In a new folder in `base` named after `name`; `with_wine` is the
    // project's dev/with-wine, and `display` the X server the programs'
    // windows go to (empty for programs without windows).
    WinePrefix(const std::filesystem::path& base, const std::string& name, std::filesystem::path with_wine,
               std::string display)
        : with_wine_(std::move(with_wine)), display_(std::move(display)) {
        std::string pattern = (base / (name + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    }
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;
    ~WinePrefix() {
        if (root_.empty()) return;
        // Wine's own processes of this prefix end with its server.
        run("/usr/bin/wineserver", {"-k"});
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // Makes the prefix, then keeps its server up for the rest of the run.
    bool start() {
        if (root_.empty()) {
            std::fprintf(stderr, "no folder for the Wine prefix\n");
            return false;
        }
        shell_test::Process first(with_wine_, options({prefix().string(), "cmd", "/c", "exit"}));
        const std::optional<shell_test::ProcessResult> made = first.wait_for(making_limit);
        if (!made || made->status != 0) {
            std::fprintf(stderr, "the Wine prefix was not made\n");
            return false;
        }
        // The server that made the prefix goes on its own; a persistent one
        // takes its place.
        run("/usr/bin/wineserver", {"-w"});
        return run("/usr/bin/wineserver", {"-p"}).status == 0;
    }

    std::filesystem::path prefix() const { return root_ / "wine"; }

    // A process of this prefix, run from its folder.
    shell_test::ProcessOptions options(std::vector<std::string> arguments) const {
        std::map<std::string, std::string> environment{{"HOME", root_.string()},
                                                       {"PATH", "/usr/bin:/bin"},
                                                       {"WINEPREFIX", prefix().string()},
                                                       {"WINEDEBUG", "-all"},
                                                       // Wine turns arguments from the locale's character set.
                                                       {"LC_ALL", "C.UTF-8"}};
        if (!display_.empty()) environment.emplace("DISPLAY", display_);
        return {std::move(arguments), std::move(environment), root_, root_};
    }

private:
    static constexpr auto making_limit = std::chrono::minutes(4);

    shell_test::ProcessResult run(const std::filesystem::path& program, std::vector<std::string> arguments) const {
        return shell_test::run_process(program, options(std::move(arguments)));
    }

    std::filesystem::path with_wine_;
    std::string display_;
    std::filesystem::path root_;
};

}  // namespace bench
