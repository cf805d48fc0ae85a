// The runner of the catalog's helper children (PowerShell scripts and
// Windows Installer): a hidden child with a time budget shared by the child
// and its output, both output streams read in full up to a cap by threads of
// their own, and the exit code checked against the accepted ones. Blocks the
// calling worker thread; never called on the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/channel.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/result.h"

namespace packages {

inline constexpr std::size_t helper_output_cap = 1'048'576;  // per stream
// How long the runner waits for a child (and for its pipes to close) after
// ending its process group; a group that is killed ends at once.
inline constexpr auto helper_end_wait = std::chrono::seconds(5);

inline constexpr std::string_view windows_directory_unavailable_message = "Windows system directory unavailable";
inline constexpr std::string_view cannot_capture_output_message = "Cannot capture helper output";
inline constexpr std::string_view cannot_capture_error_message = "Cannot capture helper error";
inline constexpr std::string_view helper_timed_out_message =
    "OS helper timed out; refresh before retrying the operation";
inline constexpr std::string_view helper_output_timed_out_message = "OS helper output timed out";
inline constexpr std::string_view helper_output_too_long_message = "OS helper output exceeded its limit";
inline constexpr std::string_view helper_no_output_message = "OS helper returned no output";
inline constexpr std::string_view helper_reader_failed_message = "Cannot start a helper output reader: ";

// "OS helper refused the operation (exit Some(<code>))".
std::string helper_refusal_message(std::int32_t exit_code);

// What one reader thread reports: which stream, and its bytes or read error.
struct HelperStreamMessage {
    bool is_standard_output = false;
    platform::Result<std::string> bytes;
};

// The parts of the runner a test replaces: the clock of the budget, the translation of the system's exit code (a POSIX child cannot end
// with 3010 or a negative code; Windows children can), and the start of a
// reader thread.
struct HelperRunSeams {
    const platform::MonotonicClock* clock = nullptr;  // none: the steady clock
    std::function<std::int32_t(std::int32_t)> exit_code;
    std::function<platform::Status<>(std::function<void()>)> start_reader;
};

struct HelperOutput {
    std::string standard_output;  // unchanged bytes, at most `helper_output_cap`
    std::int32_t exit_code = 0;
};

platform::Result<HelperOutput> run_helper_process(platform::ChildCommand command, std::uint64_t budget_seconds,
                                                  std::span<const std::int32_t> accepted_exit_codes,
                                                  const HelperRunSeams& seams = {});

// Windows PowerShell below `SystemRoot` with the script as base64 of its
// UTF-16LE text; only exit code 0 is accepted. Data reaches the script only
// through the environment pairs.
platform::Result<std::string> run_powershell_helper(std::string_view script,
                                                    std::vector<std::pair<std::string, std::string>> environment,
                                                    std::uint64_t budget_seconds, const HelperRunSeams& seams = {});

// A Windows tool by its path below `SystemRoot` (forward slashes); fails
// with `windows_directory_unavailable_message` when the variable is unset,
// empty or not an absolute path.
platform::Result<std::filesystem::path> system_program(std::string_view below_system_root);

// The arguments PowerShell gets for `script`: the four switches and the
// encoded script.
std::vector<std::string> powershell_arguments(std::string_view script);

// Body of one reader thread: reads the stream to its end but never more than
// one byte past the cap, closes it and reports once; a report nobody waits
// for any more is dropped.
void read_helper_stream(platform::ChildPipe stream, bool is_standard_output,
                        platform::Sender<HelperStreamMessage> sender);

}  // namespace packages
