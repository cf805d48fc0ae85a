// The cloud listing's strict reader (parse, records and item rules) against
// nlohmann-json in the same run, on two bodies:
// - a body as large as a listing may be (52,428,800 bytes) that holds the
//   folder, no items and one undeclared array of zeros, against a check of
//   the same body that builds nothing (nlohmann's accept). Each round runs
//   each side in a child process of its own that makes the body and reads
//   it once, so that the child's peak resident size is the body and the
//   read alone;
// - a 20,000-item answer of ordinary items (about 6 MB), against a plain
//   parse of the same body, after one warm-up of each.
// Rounds alternate which side goes first; medians and their spread count.
//   bench_cloud_listing [rounds]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cloud/cloud_listing.h"
#include "native_auth/scoped_http.h"
#include "round_stats.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int default_rounds = 5;
constexpr unsigned items = 20'000;
const std::string folder = "0b7e3a1c-5d2f-4e6a-9b8c-1d2e3f4a5b6c";
const std::string folder_json = R"({"id":")" + folder + R"(","parentId":null,"name":"Savoli","isDir":true})";

std::string uuid_of(unsigned n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012x", n);
    return text;
}

std::string body() {
    std::string out = R"({"folder":)" + folder_json + R"(,"items":[)";
    for (unsigned i = 0; i < items; ++i) {
        if (i > 0) out += ',';
        out += R"({"id":")" + uuid_of(i) + R"(","parentId":")" + folder + R"(","name":"Quarterly report )" +
               std::to_string(i) + R"( - final version.pdf","isDir":false,"size":)" + std::to_string(1'048'576 + i) +
               R"(,"updatedAt":"2024-05-01T10:00:00.000Z","mime":"application/pdf","link":"https://drive.savoli.app/s/)" +
               std::to_string(100'000 + i) + R"(","version":3,"owner":"employee"})";
    }
    return out + "]}";
}

// Exactly the listing cap: the folder, no items, and "x" holding zeros.
std::string largest_body() {
    std::string head = R"({"folder":)" + folder_json + R"(,"items":[],"x":[)";
    const std::string tail = "]}";
    // n zeros and n - 1 commas fill an odd length; a space evens it out.
    if ((native_auth::kScopedListingBodyCap - head.size() - tail.size()) % 2 == 0) head += ' ';
    const std::size_t zeros = (native_auth::kScopedListingBodyCap - head.size() - tail.size() + 1) / 2;
    std::string out;
    out.reserve(native_auth::kScopedListingBodyCap);
    out += head;
    for (std::size_t i = 0; i < zeros; ++i) out += i == 0 ? "0" : ",0";
    out += tail;
    return out;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One read in a child process of its own.
struct Measured {
    double seconds = 0;
    long peak_kib = 0;
};

// `work` on a body the child makes itself, so that its peak resident size
// holds the body and the work only. The time comes back through a pipe.
template <class Work>
std::optional<Measured> in_child(Work work) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::close(pipe_ends[0]);
        const std::string text = largest_body();
        const auto t0 = Clock::now();
        const bool read = work(text);
        const double spent = seconds(Clock::now() - t0);
        if (!read) ::_exit(1);
        const bool sent = ::write(pipe_ends[1], &spent, sizeof spent) == static_cast<ssize_t>(sizeof spent);
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    Measured out;
    const bool got =
        ::read(pipe_ends[0], &out.seconds, sizeof out.seconds) == static_cast<ssize_t>(sizeof out.seconds);
    ::close(pipe_ends[0]);
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !got)
        return std::nullopt;
    out.peak_kib = usage.ru_maxrss;
    return out;
}

// A side of the largest body: each round's time in milliseconds, its peak kept in `peaks_mib`.
template <class Work>
bench::Side largest_body_side(Work work, std::vector<double>& peaks_mib) {
    return [work, &peaks_mib] {
        const auto measured = in_child(work);
        if (!measured) {
            std::fprintf(stderr, "the largest body was not read\n");
            std::exit(1);
        }
        peaks_mib.push_back(static_cast<double>(measured->peak_kib) / 1024.0);
        return measured->seconds * 1e3;
    };
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : default_rounds;
    // In children that make their own bodies: a child starts with its
    // parent's peak, which must hold no body yet.
    std::vector<double> strict_peaks;
    std::vector<double> checked_peaks;
    const auto largest = bench::alternate_rounds(rounds, {
        largest_body_side([](const std::string& text) {
            auto listed = cloud::accept_listing_body(text, folder);
            return listed && listed->empty();
        }, strict_peaks),
        largest_body_side([](const std::string& text) { return nlohmann::json::accept(text); }, checked_peaks),
    });
    std::printf("body %zu bytes, one undeclared array of zeros; medians of %d rounds, spread in brackets\n",
                native_auth::kScopedListingBodyCap, rounds);
    std::printf("strict reader   %s ms  peak %s MiB\n", bench::shown(bench::spread_of(largest[0]), 1).c_str(),
                bench::shown(bench::spread_of(strict_peaks), 1).c_str());
    std::printf("nlohmann accept %s ms  peak %s MiB\n", bench::shown(bench::spread_of(largest[1]), 1).c_str(),
                bench::shown(bench::spread_of(checked_peaks), 1).c_str());
    std::printf("ratio           %s (time)  %s (peak)\n",
                bench::shown(bench::ratio_per_round(largest[0], largest[1])).c_str(),
                bench::shown(bench::ratio_per_round(strict_peaks, checked_peaks)).c_str());

    {
        const std::string text = body();
        const auto strict_read = [&] {
            auto listed = cloud::accept_listing_body(text, folder);
            return listed && listed->size() == items;
        };
        const auto plain_parse = [&] { return nlohmann::json::parse(text)["items"].size() == items; };
        if (!strict_read() || !plain_parse()) {  // also the warm-up
            std::fprintf(stderr, "the body was not read\n");
            return 1;
        }
        const auto times = bench::alternate_rounds(rounds, {bench::timed(strict_read), bench::timed(plain_parse)});
        std::printf("\nbody %zu bytes, %u items\n", text.size(), items);
        std::printf("strict reader   %s ms\n", bench::shown(bench::spread_of(times[0]), 1).c_str());
        std::printf("nlohmann parse  %s ms\n", bench::shown(bench::spread_of(times[1]), 1).c_str());
        std::printf("ratio           %s\n", bench::shown(bench::ratio_per_round(times[0], times[1])).c_str());
    }
    return 0;
}
