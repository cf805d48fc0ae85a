/*
 * Runs programs as child processes with their output captured in files, starts a private Xvfb
 * server, and turns its screen into pixels that tests can search. A screenshot is itself a child
 * process: take_screenshot runs import through run_process, then decodes the PNG it left in the
 * scratch folder. Process and XServer each own one child, which their destructors end and reap.
 * The waiting helpers poll against a steady clock, so changes to the system time don't affect
 * them.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace shell_test {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Folds both endings into one number, as shells do: exit code 3 stays 3, and death by SIGKILL (9)
// becomes 137.
int decode_status(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

// The pointers refer into the strings of `texts`, which must outlive the result and stay
// unchanged. The closing null is how execve finds the end of the array.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

Process::Process(const std::filesystem::path& program, const ProcessOptions& options) {
    // The process id keeps test programs that share a folder apart, and the counter does the same
    // for several children of one program.
    static int counter = 0;
    const std::string stem = "child-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    out_path_ = options.output_folder / (stem + ".out");
    err_path_ = options.output_folder / (stem + ".err");
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> envp;
    for (const auto& [name, value] : options.environment) envp.push_back(name + "=" + value);
    auto argv_c = c_strings(argv);
    auto envp_c = c_strings(envp);
    const std::string out = out_path_.string();
    const std::string err = err_path_.string();
    const std::string folder = options.folder.string();

    // The strings and arrays are built before the fork, so the child allocates nothing and makes
    // only system calls until execve.
    pid_ = ::fork();
    if (pid_ == 0) {
        int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int null_fd = ::open("/dev/null", O_RDONLY);
        // The output files are opened before chdir, so a relative output folder is resolved
        // against the parent's working folder. Any setup failure ends as status 127, like a failed
        // execve.
        if (out_fd < 0 || err_fd < 0 || null_fd < 0 || ::chdir(folder.c_str()) != 0) ::_exit(127);
        ::dup2(null_fd, 0);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        ::execve(argv_c[0], argv_c.data(), envp_c.data());
        ::_exit(127);
    }
}

Process::~Process() {
    if (pid_ > 0) kill_and_wait();
}

ProcessResult Process::collect(int raw_status) {
    // The child has been reaped, so its id may be reused. Clearing it keeps the destructor from
    // signalling another process.
    pid_ = -1;
    return {decode_status(raw_status), read_file(out_path_), read_file(err_path_)};
}

std::optional<ProcessResult> Process::wait_for(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
        int raw = 0;
        // Checked before the deadline, so a limit of 0 still asks once whether the child has
        // ended.
        if (::waitpid(pid_, &raw, WNOHANG) == pid_) return collect(raw);
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

ProcessResult Process::kill_and_wait() {
    // The fork failed or the result was already collected; the status is then the default -1.
    if (pid_ <= 0) return {};
    ::kill(pid_, SIGKILL);
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
    return collect(raw);
}

ProcessResult run_process(const std::filesystem::path& program, const ProcessOptions& options) {
    Process process(program, options);
    if (auto result = process.wait_for(std::chrono::seconds(20))) return *result;
    // After the 20 seconds the result has status 137 and whatever output was written until then.
    return process.kill_and_wait();
}

XServer::XServer(int width, int height) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(pipe_fds[0]);
        int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
        const std::string fd = std::to_string(pipe_fds[1]);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        // No reset when the last client leaves: resources merged before the hub starts stay.
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    // The server writes its display number and a newline once it is ready, so this read also waits
    // for startup. The parent's write end had to be closed first, or a server that failed to start
    // would never give end of file.
    std::string number;
    char c = 0;
    while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(pipe_fds[0]);
    if (!number.empty()) display_ = ":" + number;
}

XServer::~XServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
}

// Rows are stored top to bottom, three bytes a pixel: at width 1400, (10, 2) starts at byte (2 *
// 1400 + 10) * 3 = 8430. The caller keeps x and y inside the picture.
Rgb Screenshot::at(int x, int y) const {
    const auto i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

int Screenshot::count(int x0, int y0, int x1, int y1, Rgb colour) const {
    return count_if(x0, y0, x1, y1, [colour](Rgb pixel) { return pixel == colour; });
}

// The right and bottom edges are exclusive and clipped to the picture; x0 and y0 are not clipped
// and must not be negative.
int Screenshot::count_if(int x0, int y0, int x1, int y1, const std::function<bool(Rgb)>& test) const {
    int n = 0;
    for (int y = y0; y < y1 && y < height; ++y) {
        for (int x = x0; x < x1 && x < width; ++x) n += test(at(x, y)) ? 1 : 0;
    }
    return n;
}

ColourBox find_colour(const Screenshot& shot, Rgb colour, int rx0, int ry0, int rx1, int ry1) {
    if (rx1 < 0) rx1 = shot.width;
    if (ry1 < 0) ry1 = shot.height;
    // Starts inside out, so the first match sets all four edges: a single pixel at (5, 7) gives 5,
    // 7, 6, 8. Without a match the centre still looks plausible, so check `count` first.
    ColourBox box{rx1, ry1, rx0, ry0, 0};
    for (int y = ry0; y < ry1; ++y) {
        for (int x = rx0; x < rx1; ++x) {
            if (shot.at(x, y) != colour) continue;
            box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
            box.x1 = std::max(box.x1, x + 1), box.y1 = std::max(box.y1, y + 1);
            ++box.count;
        }
    }
    return box;
}

std::optional<Screenshot> take_screenshot(const std::string& display, const std::filesystem::path& scratch) {
    const auto file = scratch / "screen.png";
    ProcessOptions options{{"-display", display, "-window", "root", file.string()}, {{"PATH", "/usr/bin:/bin"}},
                           scratch, scratch};
    if (run_process("/usr/bin/import", options).status != 0) return std::nullopt;
    int width = 0, height = 0, channels = 0;
    // Asks for three channels whatever the file holds, to match the layout that at() reads.
    stbi_uc* pixels = stbi_load(file.string().c_str(), &width, &height, &channels, 3);
    if (pixels == nullptr) return std::nullopt;
    Screenshot shot{width, height, std::vector<std::uint8_t>(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3)};
    stbi_image_free(pixels);
    return shot;
}

std::optional<Screenshot> wait_for_screen(const std::string& display, const std::filesystem::path& scratch,
                                          const std::function<bool(const Screenshot&)>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::optional<Screenshot> last;
    while (std::chrono::steady_clock::now() < deadline) {
        last = take_screenshot(display, scratch);
        // A failed screenshot is just tried again. The one returned is the last that `ready` saw,
        // so values it captured belong to that picture.
        if (last && ready(*last)) return last;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return std::nullopt;
}

std::map<std::string, std::string> hub_environment(const HubSetting& setting) {
    std::map<std::string, std::string> environment{
        {"DISPLAY", setting.display},
        {"PATH", "/usr/bin:/bin"},
        {"LOCALAPPDATA", setting.local.string()},
        {"TMPDIR", setting.temp.string()},
        {"SystemRoot", setting.system_root.string()},
        {"SAVOLI_SERVICE_BASE", setting.service_base},
        {"SAVOLI_SIGNIN_HOST", setting.signin_host},
        {"SAVOLI_WEBDRIVE_HOST", setting.webdrive_host},
        {"SAVOLI_CA_FILE", setting.ca_file},
    };
    // The Secret Service this test runs with.
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME"}) {
        // Names unset here stay absent from the child's environment instead of becoming empty.
        if (const char* value = std::getenv(name)) environment[name] = value;
    }
    return environment;
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    // `done` is tested once more after the last sleep, before giving up.
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::vector<std::string> nul_ended_words(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    // Each NUL closes a word, so empty words are kept, and bytes after the last NUL are dropped.
    for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
        words.push_back(bytes.substr(start, end - start));
    }
    return words;
}

}  // namespace shell_test
