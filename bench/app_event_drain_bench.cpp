// The UI thread's cost of one install's progress events: a 2 GiB package
// sends one DownloadProgress per 64 KiB piece (32,768 events). The drain of
// the application object applies them all against a baseline that only
// moves the same events through a bare channel, in alternating rounds of the
// same run; medians and their spread count. Also prints what the queue holds
// while the UI lags.
//   bench_app_event_drain [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/app_event_apply.h"
#include "app/desktop_state.h"
#include "round_stats.h"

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
    app::DesktopState hub;
    hub.app_job = app::AppJob{"kelto", app::stage_downloading};
    send_progress(*hub.app_events_tx);
    const auto start = Clock::now();
    app::drain_app_events(hub);
    const auto spent = Clock::now() - start;
    if (hub.app_job_bytes != package_bytes) std::abort();
    return spent;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : default_rounds;
    const auto times = bench::alternate_rounds(rounds, {
        [] { return seconds(bare_channel_round()) * 1e3; },
        [] { return seconds(drain_round()) * 1e3; },
    });
    const auto drain = bench::spread_of(times[1]);
    std::printf("progress events of one 2 GiB install: %llu; medians of %d rounds, spread in brackets\n",
                static_cast<unsigned long long>(events), rounds);
    std::printf("bare channel: %s ms\n", bench::shown(bench::spread_of(times[0]), 3).c_str());
    std::printf("drain:        %s ms\n", bench::shown(drain, 3).c_str());
    std::printf("ratio drain/bare: %s\n", bench::shown(bench::ratio_per_round(times[1], times[0])).c_str());
    std::printf("drain per event: %.1f ns; queue while the UI lags: %.1f MiB (%zu bytes an event)\n",
                drain.median * 1e6 / static_cast<double>(events),
                static_cast<double>(events * sizeof(app::AppEvent)) / (1 << 20), sizeof(app::AppEvent));
    return 0;
}
