// Test support: the hub as a child process with its own environment and
// folder, an X server of its own per test, and screenshots of that server.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace shell_test {

struct ProcessResult {
    int status = -1;  // exit code, or 128 + signal
    std::string out;
    std::string err;
};

struct ProcessOptions {
    std::vector<std::string> arguments;          // after the program path
    std::map<std::string, std::string> environment;  // the whole environment
    std::filesystem::path folder;                // working folder
    std::filesystem::path output_folder;         // where stdout and stderr are kept
};

class Process {
public:
    Process(const std::filesystem::path& program, const ProcessOptions& options);
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    // Waits at most `limit`; none when the process still runs.
    std::optional<ProcessResult> wait_for(std::chrono::milliseconds limit);
    ProcessResult kill_and_wait();

    // While it runs: its id, and the files its stdout and stderr go to.
    pid_t pid() const { return pid_; }
    const std::filesystem::path& out_path() const { return out_path_; }
    const std::filesystem::path& err_path() const { return err_path_; }

private:
    ProcessResult collect(int raw_status);

    pid_t pid_ = -1;
    std::filesystem::path out_path_;
    std::filesystem::path err_path_;
};

// Runs to the end (at most 20 s, then killed).
ProcessResult run_process(const std::filesystem::path& program, const ProcessOptions& options);

// Where a hub under test runs: its display, its Windows folders and the
// stand-in services it talks to.
struct HubSetting {
    std::string display;
    std::filesystem::path local;        // LOCALAPPDATA
    std::filesystem::path temp;         // the temporary folder
    std::filesystem::path system_root;  // SystemRoot: the stand-in Windows tools
    std::string service_base;
    std::string signin_host;
    std::string webdrive_host;
    std::string ca_file;
};

// The whole environment of such a hub, with this process's Secret Service.
std::map<std::string, std::string> hub_environment(const HubSetting& setting);

// Polls `done` every 50 ms until it holds or `limit` has passed.
bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit);

// The words of a file written as NUL-ended words (a recording executable's record).
std::vector<std::string> nul_ended_words(const std::filesystem::path& file);

// An Xvfb server on a display number it picks itself, so tests run side by side.
class XServer {
public:
    explicit XServer(int width = 1400, int height = 1000);
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer();

    const std::string& display() const { return display_; }  // ":N", empty when it did not start

private:
    pid_t pid_ = -1;
    std::string display_;
};

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const Rgb&) const = default;
};

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    Rgb at(int x, int y) const;
    // Pixels in the rectangle that equal `colour`.
    int count(int x0, int y0, int x1, int y1, Rgb colour) const;
    int count_if(int x0, int y0, int x1, int y1, const std::function<bool(Rgb)>& test) const;
};

// The bounding box of the pixels of one colour inside a region (x1, y1 past
// the end; -1: to the screen's edge), and how many there are.
struct ColourBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int count = 0;
    int centre_x() const { return (x0 + x1) / 2; }
    int centre_y() const { return (y0 + y1) / 2; }
};
ColourBox find_colour(const Screenshot& shot, Rgb colour, int rx0 = 0, int ry0 = 0, int rx1 = -1, int ry1 = -1);

// The whole screen; none when it could not be taken.
std::optional<Screenshot> take_screenshot(const std::string& display, const std::filesystem::path& scratch);

// Takes screenshots until `ready` holds for one (at most 60 s: a loaded machine, a sanitizer build).
std::optional<Screenshot> wait_for_screen(const std::string& display, const std::filesystem::path& scratch,
                                          const std::function<bool(const Screenshot&)>& ready);

}  // namespace shell_test
