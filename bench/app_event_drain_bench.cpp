// The UI thread's cost of one install's progress events: a 2 GiB package
// sends one DownloadProgress per 64 KiB piece (32,768 events). The drain of
// the application object applies them all against a baseline that only
// moves the same events through a bare channel, in the same run; the best
// of `rounds` counts. Also prints what the queue holds while the UI lags.
//   bench_app_event_drain [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/app_event_apply.h"
#include "app/desktop_state.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t package_bytes = 2ull << 30;
constexpr std::uint64_t piece_bytes = 65'536;
constexpr std::uint64_t events = package_bytes / piece_bytes;
constexpr int default_rounds = 5;

void send_progress(app::AppEventSender& sender) {
    for (std::uint64_t i = 1; i <= events; ++i) {
        (void)sender.send(app::DownloadProgress{"kelto", i * piece_bytes, package_bytes});
    }
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Only the channel: every event moved in and out, nothing applied.
Clock::duration bare_channel_round() {
    auto channel = platform::make_unbounded_channel<app::AppEvent>();
    send_progress(channel.sender);
    const auto start = Clock::now();
    std::uint64_t taken = 0;
    for (auto event = channel.receiver.try_receive(); event; event = channel.receiver.try_receive()) ++taken;
    const auto spent = Clock::now() - start;
    if (taken != events) std::abort();
    return spent;
}

// The application object's drain, applying every event.
Clock::duration drain_round() {
    app::DesktopState app;
    app.app_job = app::AppJob{"kelto", app::stage_downloading};
    send_progress(*app.app_events_tx);
    const auto start = Clock::now();
    app::drain_app_events(app);
    const auto spent = Clock::now() - start;
    if (app.app_job_bytes != package_bytes) std::abort();
    return spent;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : default_rounds;
    auto best_bare = Clock::duration::max();
    auto best_drain = Clock::duration::max();
    for (int i = 0; i < rounds; ++i) {
        best_bare = std::min(best_bare, bare_channel_round());
        best_drain = std::min(best_drain, drain_round());
    }
    std::printf("progress events of one 2 GiB install: %llu\n", static_cast<unsigned long long>(events));
    std::printf("bare channel: %.3f ms, drain: %.3f ms, ratio drain/bare %.2f\n", seconds(best_bare) * 1e3,
                seconds(best_drain) * 1e3, seconds(best_drain) / seconds(best_bare));
    std::printf("drain per event: %.1f ns; queue while the UI lags: %.1f MiB (%zu bytes an event)\n",
                seconds(best_drain) * 1e9 / static_cast<double>(events),
                static_cast<double>(events * sizeof(app::AppEvent)) / (1 << 20), sizeof(app::AppEvent));
    return 0;
}
