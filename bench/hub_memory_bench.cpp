// Resident memory of the signed-in hub after start-up, and its peak over a
// font-pack install, against the bare toolkit window, in one run. The bare
// window is bench/bare_startup_probe, which links the toolkit's libraries
// only; it and the hub each run as a process of their own, the hub against
// the stand-in services, both in an X server of the bench's own, the hub
// signed in as the window tests sign in: the sign-in button clicked, the
// code on screen approved through the services' control API.
// The font pack's download is held until the start-up figure is taken.
// Rounds alternate which window goes first; medians with their spread.
// Needs a Secret Service:  dev/with-secret-service build/bench/bench_hub_memory [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

#include "dev_services.h"
#include "native_auth/credential_storage.h"
#include "round_stats.h"
#include "shell/tests/hub_colours.h"
#include "shell/tests/process.h"

namespace {

namespace fs = std::filesystem;
using namespace shell_test;

constexpr int default_rounds = 3;
constexpr int width = 1280;
constexpr int height = 850;
// What start-up leaves behind settles (the first page's images, the catalog's
// status refresh) before the figure is taken.
constexpr auto settle_span = std::chrono::seconds(3);
constexpr auto step_limit = std::chrono::seconds(120);
constexpr std::string_view font_pack_path = "/font-packs/savoli-google-thai-fonts-2026.11.09.1.zip";
constexpr std::string_view bare_window_argument = "open";
constexpr std::string_view bare_window_shown = "shown\n";

// One process's memory, in MB, from /proc/<pid>/status.
struct Memory {
    double resident = 0;   // VmRSS
    double anonymous = 0;  // RssAnon: heap, thread stacks, the GL driver's buffers
    double files = 0;      // RssFile: program, libraries and data files mapped
    double peak = 0;       // VmHWM: the highest resident since start or the last reset
};

std::optional<Memory> read_memory(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status) return std::nullopt;
    Memory memory;
    std::string line;
    int found = 0;
    while (std::getline(status, line)) {
        std::istringstream words(line);
        std::string name;
        double kilobytes = 0;
        words >> name >> kilobytes;
        double* field = name == "VmRSS:"     ? &memory.resident
                        : name == "RssAnon:" ? &memory.anonymous
                        : name == "RssFile:" ? &memory.files
                        : name == "VmHWM:"   ? &memory.peak
                                             : nullptr;
        if (field == nullptr) continue;
        *field = kilobytes / 1024.0;
        ++found;
    }
    if (found != 4) return std::nullopt;
    return memory;
}

// Resident MB by what is mapped: each file by name, "[heap]", "[stack]",
// and "anonymous" for the other private mappings (thread arenas and
// stacks, the GL driver's buffers).
using Mappings = std::map<std::string, double>;

Mappings read_mappings(pid_t pid) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    Mappings mappings;
    std::string line, name;
    while (std::getline(smaps, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "Rss:") {
            double kilobytes = 0;
            words >> kilobytes;
            mappings[name] += kilobytes / 1024.0;
        } else if (first.find('-') != std::string::npos && first.back() != ':') {
            std::string perms, offset, device, inode, path;
            words >> perms >> offset >> device >> inode;
            std::getline(words >> std::ws, path);
            name = path.empty() ? "anonymous" : fs::path(path).filename().string();
            if (path.starts_with("[")) name = path;
        }
    }
    return mappings;
}

// Lets VmHWM count from now on.
bool reset_peak(pid_t pid) {
    std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

struct Round {
    Memory after_start;
    Mappings mappings;  // after start-up
    double install_peak = 0;  // the hub's over the font install; the bare window's over its whole run
};

class Bench {
public:
    // Starts the stand-in services and the X server; `started` says whether both run.
    Bench() {
        auto services = dev::DevServices::start();
        if (!services) {
            fail("stand-in services: " + services.error().message);
            return;
        }
        services_.emplace(std::move(*services));
        services_->apply_to_environment();
        x_.emplace(width, height);
        if (x_->display().empty()) fail("the X server did not start");
    }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    bool started() const { return services_ && x_ && !x_->display().empty(); }

    std::optional<Round> bare_round() {
        Scratch scratch;
        Process bare(BARE_WINDOW, {{std::string(bare_window_argument)},
                                {{"DISPLAY", x_->display()}, {"PATH", "/usr/bin:/bin"}},
                                scratch.root,
                                scratch.root});
        const fs::path out = bare.out_path();
        if (!wait_until([&] { return read_text(out) == bare_window_shown; }, step_limit))
            return fail("the bare window did not open");
        std::this_thread::sleep_for(settle_span);
        const std::optional<Memory> memory = read_memory(bare.pid());
        if (!memory) return fail("no memory figures of the bare window");
        return Round{*memory, read_mappings(bare.pid()), memory->peak};
    }

    std::optional<Round> hub_round() {
        Scratch scratch;
        // Each round signs in anew, from a hub with nothing stored.
        (void)native_auth::delete_credentials();
        auto hold = services_->set_fault({.path = std::string(font_pack_path), .kind = dev::FaultKind::Hold});
        if (!hold) return fail("font hold: " + hold.error().message);
        const std::size_t sign_ins_before = sign_ins();
        Process hub(SAVOLI_DESKTOP, {{}, environment(scratch), scratch.root, scratch.root});

        auto shot = wait_for_screen(x_->display(), scratch.root, signin_button_shown);
        if (!shot) return fail("no sign-in button");
        const ColourBox button = find_colour(*shot, signin_green, 0, 0, width, height);
        if (!click(scratch, button.centre_x(), button.centre_y())) return fail("the click did not reach the window");
        if (!wait_until([&] { return sign_ins() > sign_ins_before; }, step_limit)) return fail("no sign-in started");
        if (!services_->approve(services_->counters()->sign_ins.back().user_code)) return fail("approval refused");
        if (!wait_for_screen(x_->display(), scratch.root, signed_in_shell)) return fail("not signed in");
        if (!services_->await_held(*hold, step_limit)) return fail("no font-pack download");

        std::this_thread::sleep_for(settle_span);
        const std::optional<Memory> after_start = read_memory(hub.pid());
        const Mappings mappings = read_mappings(hub.pid());
        if (!after_start || !reset_peak(hub.pid())) return fail("no memory figures of the hub");
        if (!services_->release(*hold)) return fail("the font hold could not be let go");
        if (!wait_until([&] { return font_pack_installed(scratch); }, step_limit)) return fail("the font pack did not install");
        const std::optional<Memory> after_install = read_memory(hub.pid());
        (void)services_->clear_faults();
        if (!after_install) return fail("no memory figures of the hub");
        return Round{*after_start, mappings, after_install->peak};
    }

private:
    static std::nullopt_t fail(const std::string& why) {
        std::fprintf(stderr, "bench_hub_memory: %s\n", why.c_str());
        return std::nullopt;
    }

    // A round's own folders, removed with it.
    struct Scratch {
        Scratch() {
            std::string pattern = (fs::temp_directory_path() / "hub-memory-XXXXXX").string();
            if (::mkdtemp(pattern.data()) != nullptr) root = fs::canonical(pattern);
            fs::create_directories(root / "local");
            fs::create_directories(root / "tmp");
        }
        Scratch(const Scratch&) = delete;
        Scratch& operator=(const Scratch&) = delete;
        ~Scratch() {
            std::error_code ignored;
            fs::remove_all(root, ignored);
        }
        fs::path root;
    };

    static std::string read_text(const fs::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static bool signin_button_shown(const Screenshot& s) {
        return find_colour(s, signin_green, 0, 0, width, height).count > 200 * 30;
    }
    static bool signed_in_shell(const Screenshot& s) {
        return s.count(0, 0, width, 1, panel_background) > width * 9 / 10 &&
               s.count(0, 120, 1, height - 40, panel_background) > (height - 160) * 9 / 10 && !signin_button_shown(s);
    }
    static bool font_pack_installed(const Scratch& scratch) {
        const fs::path pack = scratch.root / "local" / "Microsoft" / "Windows" / "Fonts" / "SavoliThai-2026.11.09.1";
        if (!fs::is_regular_file(pack / "manifest.json")) return false;
        for (const auto& entry : fs::directory_iterator(scratch.root / "tmp")) {
            if (entry.path().filename().string().starts_with("savoli-font-download-")) return false;
        }
        return true;
    }

    std::size_t sign_ins() {
        auto counters = services_->counters();
        return counters ? counters->sign_ins.size() : 0;
    }

    std::map<std::string, std::string> environment(const Scratch& scratch) const {
        return hub_environment({x_->display(), scratch.root / "local", scratch.root / "tmp", WINDOWS_TOOLS,
                                services_->base_url(), services_->signin_host(), services_->webdrive_host(),
                                services_->ca_file()});
    }

    bool click(const Scratch& scratch, int x, int y) const {
        return run_process("/usr/bin/xdotool", {{"mousemove", std::to_string(x), std::to_string(y), "click", "1"},
                                                {{"DISPLAY", x_->display()}, {"PATH", "/usr/bin:/bin"}},
                                                scratch.root,
                                                scratch.root})
                   .status == 0;
    }

    std::optional<dev::DevServices> services_;
    std::optional<XServer> x_;
};

std::vector<double> values(const std::vector<Round>& rounds, const std::function<double(const Round&)>& field) {
    std::vector<double> out;
    for (const Round& round : rounds) out.push_back(field(round));
    return out;
}

void print_figure(const char* what, const std::vector<Round>& bare, const std::vector<Round>& hub,
                  const std::function<double(const Round&)>& field) {
    const std::vector<double> b = values(bare, field);
    const std::vector<double> h = values(hub, field);
    std::printf("%s, median of %zu (spread): bare %s MB, hub %s MB, ratio %s\n", what, b.size(),
                bench::shown(bench::spread_of(b), 1).c_str(), bench::shown(bench::spread_of(h), 1).c_str(),
                bench::shown(bench::ratio_per_round(h, b)).c_str());
}

// Where the hub's extra resident memory lies, by mapping, in the last round.
void print_extra_by_mapping(const Round& bare, const Round& hub) {
    std::vector<std::pair<double, std::string>> extra;
    for (const auto& [name, mb] : hub.mappings) {
        const auto base = bare.mappings.find(name);
        extra.emplace_back(mb - (base == bare.mappings.end() ? 0.0 : base->second), name);
    }
    std::sort(extra.rbegin(), extra.rend());
    std::printf("the hub's extra resident memory by mapping, last round (MB):");
    for (std::size_t i = 0; i < extra.size() && i < 12; ++i) std::printf(" %s %+.1f;", extra[i].second.c_str(), extra[i].first);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : default_rounds;
    Bench bench;
    if (!bench.started()) return 1;

    std::vector<Round> bare, hub;
    bool measured = true;
    const auto side = [&measured](std::vector<Round>& into, const std::function<std::optional<Round>()>& round) {
        return [&measured, &into, round] {
            if (!measured) return 0.0;
            const std::optional<Round> figures = round();
            measured = figures.has_value();
            if (figures) into.push_back(*figures);
            return 0.0;
        };
    };
    bench::alternate_rounds(rounds, {side(bare, [&] { return bench.bare_round(); }),
                                     side(hub, [&] { return bench.hub_round(); })});
    if (!measured) return 1;

    print_figure("resident after start-up", bare, hub, [](const Round& r) { return r.after_start.resident; });
    print_figure("  of it anonymous (heap, stacks, driver buffers)", bare, hub,
                 [](const Round& r) { return r.after_start.anonymous; });
    print_figure("  of it mapped files", bare, hub, [](const Round& r) { return r.after_start.files; });
    print_figure("peak over the font-pack install (bare: its whole run)", bare, hub,
                 [](const Round& r) { return r.install_peak; });
    print_extra_by_mapping(bare.back(), hub.back());
    return 0;
}
