// A stand-in Windows tool under Wine: a Windows program, built once per tool
// under the tool's own name, that hands its arguments (its command line split
// by the Windows rules) to the stand-in script of that name, a Linux program,
// and gives back what the script printed and its exit code.
//
// Wine starts a Linux program but neither pipes its output nor tells when it
// ends, so the Linux side (wine_bridge.py) writes the script's output, error
// output and exit code into a folder of this run, the exit code last; this
// program waits for that and passes them on. Wine gave this program a
// SystemRoot and a ProgramFiles of its own; the script gets the ones the
// tests handed down (handed_environment.h).
#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "handed_environment.h"
#include "platform/arguments.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/temp.h"

namespace {

namespace fs = std::filesystem;

constexpr auto exit_poll_period = std::chrono::milliseconds(5);
// The stand-ins answer in a few lines; a fixture may stand in for a longer answer.
constexpr std::size_t output_cap = 16 * 1024 * 1024;
constexpr std::size_t exit_code_cap = 16;
// As a shell reports a program it could not run.
constexpr int bridge_failed = 127;

int bridge_failure(std::string_view what, const platform::Error& error) {
    platform::write_standard_error("stand-in bridge: " + std::string(what) + ": " + error.message + "\n");
    return bridge_failed;
}

platform::ChildCommand runner_command(const fs::path& run_folder, int argc, char** argv) {
    platform::ChildCommand command{
        .program = platform::path_from_utf8(STAND_IN_PYTHON).make_preferred(),
        .arguments = {"-S", STAND_IN_RUNNER, platform::path_argument(run_folder), STAND_IN_SCRIPT},
        .environment = {}};
    for (const std::string_view name : dev::handed_variables) {
        if (auto value = platform::get_env(dev::handed_name(name))) command.environment.emplace_back(name, *value);
    }
    for (std::string& argument : platform::process_arguments(argc, argv)) {
        command.arguments.push_back(std::move(argument));
    }
    return command;
}

// The script's exit code once the runner has written it; none until then.
platform::Result<std::optional<std::int32_t>> written_exit_code(const fs::path& file) {
    auto text = platform::read_all_capped(file, exit_code_cap);
    if (!text) {
        if (text.error().kind == platform::FileErrorKind::NotFound) return std::optional<std::int32_t>{};
        return text.failure();
    }
    std::int32_t code = 0;
    const char* end = text->data() + text->size();
    const auto [parsed_to, error] = std::from_chars(text->data(), end, code);
    if (error != std::errc{} || parsed_to != end) return platform::fail("The runner's exit code is not a number");
    return std::optional<std::int32_t>(code);
}

}  // namespace

int main(int argc, char** argv) {
    const auto temp = platform::temp_folder();
    if (!temp) return bridge_failure("temporary folder", temp.error());
    auto run = platform::TempDir::create_in(*temp, {.prefix = "savoli-stand-in-", .suffix = ""});
    if (!run) return bridge_failure("run folder", run.error());
    if (auto started = platform::start_detached(runner_command(run->path(), argc, argv)); !started) {
        return bridge_failure("runner", started.error());
    }

    // No limit of its own: whoever runs the tool limits its time and ends it.
    const platform::SteadyClock clock;
    std::optional<std::int32_t> code;
    while (!code) {
        auto written = written_exit_code(run->path() / "exit");
        if (!written) return bridge_failure("exit code", written.error());
        code = *written;
        if (!code) platform::sleep_for(clock, exit_poll_period);
    }
    auto output = platform::read_all_capped(run->path() / "output", output_cap);
    if (!output) return bridge_failure("output", output.error());
    auto error_output = platform::read_all_capped(run->path() / "error", output_cap);
    if (!error_output) return bridge_failure("error output", error_output.error());
    platform::write_standard_output(*output);
    platform::write_standard_error(*error_output);
    return *code;
}
