// One frame of the catalog gallery with all sixteen cards on screen, idle
// and while a package downloads (its figures change every frame), against
// the same page made of the toolkit's bare widgets (default font, filled
// child windows as cards, buttons, labels and a progress bar) in a window of
// the same size, in the same run, on an X server of the bench's own. Rounds
// alternate which side goes first; prints each side's frame time and the
// share of it spent in the page's own drawing code (the rest is the
// toolkit's render and the GL driver), as the median of the rounds with
// their spread, and the ratio of the two sides round by round (goal: at most
// 1.5). usage: bench_catalog_gallery [rounds]
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/tests/offline_app.h"
#include "draw/images.h"
#include "hub/desktop_app.h"
#include "hub/hub_window.h"
#include "hub/window_runner.h"
#include "packages/app_table.h"
#include "round_stats.h"
#include "shell/tests/process.h"
#include "window_frames.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int window_width = 1400;
constexpr int window_height = 1800;  // four rows of four cards, all on screen
constexpr int warm_frames = 30;
constexpr int measured_frames = 150;
constexpr int default_rounds = 5;
constexpr double goal = 1.5;
constexpr std::uint64_t piece = 65536;
constexpr std::uint64_t package_size = 400ull * 1024 * 1024;

enum class Mode { Idle, Downloading };

// Milliseconds spent in the apps' ui() during the measured frames.
double ui_ms = 0;
bool measuring = false;

struct UiTimer {
    Clock::time_point start = Clock::now();
    ~UiTimer() {
        if (measuring) ui_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
};


// The same page in the toolkit's own widgets.
class BareGallery final : public app::WindowApp {
public:
    explicit BareGallery(Mode mode) : mode_(mode) { images_ = draw::upload_images(draw::prepare_images(draw::hub_image_sources())); }
    ~BareGallery() override { images_.clear(); }

    void logic(app::Frame& frame) override {
        frame.repaint_after(std::chrono::milliseconds(0));
        if (mode_ == Mode::Downloading) bytes_ = (bytes_ + piece) % package_size;
    }

    void ui(app::Frame&) override {
        const UiTimer timer;
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        const ImVec2 size = viewport->WorkSize;
        const ImGuiWindowFlags fixed = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(size.x, 68));
        ImGui::Begin("header", nullptr, fixed);
        ImGui::TextUnformatted("savoli");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(400);
        ImGui::InputText("##search", search_, sizeof search_);
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(0, 68));
        ImGui::SetNextWindowSize(ImVec2(190, size.y - 68));
        ImGui::Begin("navigation", nullptr, fixed);
        for (const char* item : {"Home", "All apps", "Installed", "Updates", "My cloud", "Assistant"}) ImGui::Selectable(item);
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(190, 68));
        ImGui::SetNextWindowSize(ImVec2(size.x - 190, size.y - 68));
        ImGui::Begin("main", nullptr, fixed);
        ImGui::Selectable("Automatic", true, 0, ImVec2(80, 0));
        ImGui::SameLine();
        ImGui::TextUnformatted("Automatic picks the normal build first");
        if (mode_ == Mode::Downloading) {
            ImGui::Text("Savoli Tirsa - downloading %.1f / %.1f MB", static_cast<double>(bytes_) / 1048576.0,
                        static_cast<double>(package_size) / 1048576.0);
        }
        ImGui::TextUnformatted("All programs");
        ImGui::Button("Check for updates");
        for (int i = 0; i < 7; ++i) {
            ImGui::Button("Category");
            ImGui::SameLine();
        }
        ImGui::NewLine();
        // A card is a filled box, as the hub's are.
        ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(19, 26, 41, 255));
        const float card = (ImGui::GetContentRegionAvail().x - 14 * 3) / 4;
        int column = 0;
        for (const packages::AppDescriptor& row : packages::suite_apps()) {
            if (column != 0) ImGui::SameLine(0, 14);
            ImGui::BeginChild(row.id.data(), ImVec2(card, 260), true);
            if (const auto icon = images_.find(std::string(row.id)); icon != images_.end())
                ImGui::Image(icon->second.texture_id(), ImVec2(68, 68));
            ImGui::TextUnformatted(row.display_name.data(), row.display_name.data() + row.display_name.size());
            ImGui::TextWrapped("%.*s", static_cast<int>(row.description.size()), row.description.data());
            if (mode_ == Mode::Downloading && row.id == "sorel") {
                ImGui::ProgressBar(static_cast<float>(bytes_) / static_cast<float>(package_size), ImVec2(-1, 0));
            } else {
                ImGui::Button("Install");
                ImGui::SameLine();
                ImGui::TextUnformatted("Details");
            }
            ImGui::EndChild();
            column = (column + 1) % 4;
        }
        ImGui::PopStyleColor();
        ImGui::End();
        if (mode_ == Mode::Downloading) {
            ImGui::SetNextWindowPos(ImVec2(size.x - 320, size.y - 120));
            ImGui::SetNextWindowSize(ImVec2(300, 100));
            ImGui::Begin("download", nullptr, fixed);
            ImGui::ProgressBar(static_cast<float>(bytes_) / static_cast<float>(package_size), ImVec2(-1, 6), "");
            ImGui::Text("%d%% - %.1f / %.1f MB", static_cast<int>(bytes_ * 100 / package_size),
                        static_cast<double>(bytes_) / 1e6, static_cast<double>(package_size) / 1e6);
            ImGui::Button("Cancel download");
            ImGui::End();
        }
    }

private:
    Mode mode_;
    std::uint64_t bytes_ = 0;
    char search_[256] = {};
    std::map<std::string, draw::GpuImage> images_;
};

// The hub's own object on the AllApps page, signed in, with no jobs started.
class HubGallery final : public app::WindowApp {
public:
    HubGallery(app::CreationContext& context, Mode mode)
        : app_(app::make_offline_app(context, "e-1001", "Bench Employee")), mode_(mode) {
        app::DesktopApp& hub = *app_;
        hub.state.page = app::Page::AllApps;
        for (packages::AppState& state : hub.state.apps) {
            packages::VerifiedRelease release;
            release.version = "2.0.0";
            release.changelog = "ปรับปรุงความเร็ว";
            state.release = release;
        }
        if (mode_ == Mode::Downloading) {
            hub.state.app_job = app::AppJob{"sorel", app::stage_downloading};
            hub.state.app_job_total = package_size;
        }
    }

    void logic(app::Frame& frame) override {
        app_->logic(frame);
        frame.repaint_after(std::chrono::milliseconds(0));
        if (mode_ == Mode::Downloading) app_->state.app_job_bytes = (app_->state.app_job_bytes + piece) % package_size;
    }
    void ui(app::Frame& frame) override {
        const UiTimer timer;
        app_->ui(frame);
    }
    bool prepare_fonts() override { return app_->prepare_fonts(); }
    bool wants_follow_up() const override { return app_->wants_follow_up(); }
    void set_content_scale(float scale) override { app_->set_content_scale(scale); }

private:
    std::unique_ptr<app::DesktopApp> app_;
    Mode mode_;
};

// Milliseconds per frame over the measured frames of one window.
double measure(const shell::AppCreator& create) {
    shell::WindowOptions options = shell::hub_window_options();
    options.width = window_width;
    options.height = window_height;
    return bench::frame_ms(options, create, warm_frames, measured_frames, measuring);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : default_rounds;
    // A server of its own, on a display number it picks itself: one found by
    // probing numbers (xvfb-run -a) can belong to another run that ends
    // under this one, and a server that resets between windows drops them.
    const shell_test::XServer x(window_width, window_height);
    if (x.display().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 2;
    }
    ::setenv("DISPLAY", x.display().c_str(), 1);

    bool within = true;
    for (const Mode mode : {Mode::Idle, Mode::Downloading}) {
        std::vector<double> bare_ui, hub_ui;
        bool failed = false;
        const auto side = [&](const shell::AppCreator& create, std::vector<double>& page) {
            return [&, create] {
                ui_ms = 0;
                const double ms = measure(create);
                failed = failed || ms < 0;
                page.push_back(ui_ms / measured_frames);
                return ms;
            };
        };
        const std::vector<std::vector<double>> frames = bench::alternate_rounds(
            rounds, {side([mode](app::CreationContext&) { return std::make_unique<BareGallery>(mode); }, bare_ui),
                     side([mode](app::CreationContext& context) { return std::make_unique<HubGallery>(context, mode); },
                          hub_ui)});
        if (failed) return 2;
        const bench::Spread ratio = bench::ratio_per_round(frames[1], frames[0]);
        std::printf("%s, %d rounds: bare widgets %s ms (baseline), catalog gallery %s ms, ratio %s (goal %.2f); "
                    "page code %s ms against %s ms\n",
                    mode == Mode::Idle ? "idle" : "downloading", rounds, bench::shown(bench::spread_of(frames[0]), 3).c_str(),
                    bench::shown(bench::spread_of(frames[1]), 3).c_str(), bench::shown(ratio).c_str(), goal,
                    bench::shown(bench::spread_of(hub_ui), 3).c_str(), bench::shown(bench::spread_of(bare_ui), 3).c_str());
        within = within && ratio.median <= goal;
    }
    return within ? 0 : 1;
}
