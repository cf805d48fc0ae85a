// The cloud listing's strict reader (parse, records and item rules) against
// nlohmann-json in the same run, on two bodies:
// - a body as large as a listing may be (52,428,800 bytes) that holds the
//   folder, no items and one undeclared array of zeros, against a check of
//   the same body that builds nothing (nlohmann's accept). Each side runs in
//   a child process of its own that makes the body and reads it `rounds`
//   times; the best time and the child's peak resident size count;
// - a 20,000-item answer of ordinary items (about 6 MB), against a plain
//   parse of the same body; each side runs `rounds` times after one warm-up,
//   alternating; the best time counts.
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

#include "cloud/cloud_listing.h"
#include "native_auth/scoped_http.h"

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

struct Measured {
    double best_seconds = 0;
    long peak_kib = 0;
};

// `work` on a body the child makes itself, so that its peak resident size
// holds the body and the work only. The best time comes back through a pipe.
template <class Work>
std::optional<Measured> in_child(int rounds, Work work) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::close(pipe_ends[0]);
        const std::string text = largest_body();
        double best = 1e9;
        for (int round = 0; round < rounds; ++round) {
            const auto t0 = Clock::now();
            const bool read = work(text);
            const auto t1 = Clock::now();
            if (!read) ::_exit(1);
            best = std::min(best, seconds(t1 - t0));
        }
        const bool sent = ::write(pipe_ends[1], &best, sizeof best) == static_cast<ssize_t>(sizeof best);
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    Measured out;
    const bool got = ::read(pipe_ends[0], &out.best_seconds, sizeof out.best_seconds) ==
                     static_cast<ssize_t>(sizeof out.best_seconds);
    ::close(pipe_ends[0]);
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !got)
        return std::nullopt;
    out.peak_kib = usage.ru_maxrss;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : default_rounds;
    // First, and in children that make their own bodies: a child starts
    // with its parent's peak, which must hold no body yet.
    const auto checked = in_child(rounds, [](const std::string& text) { return nlohmann::json::accept(text); });
    const auto strict = in_child(rounds, [](const std::string& text) {
        auto listed = cloud::accept_listing_body(text, folder);
        return listed && listed->empty();
    });
    if (!checked || !strict) {
        std::fprintf(stderr, "the largest body was not read\n");
        return 1;
    }
    std::printf("body %zu bytes, one undeclared array of zeros\n", native_auth::kScopedListingBodyCap);
    const auto print = [](const char* label, const Measured& m) {
        std::printf("%-15s %8.1f ms  peak %8.1f MiB\n", label, m.best_seconds * 1e3,
                    static_cast<double>(m.peak_kib) / 1024.0);
    };
    print("strict reader", *strict);
    print("nlohmann accept", *checked);
    std::printf("ratio           %8.2f        %8.2f\n", strict->best_seconds / checked->best_seconds,
                static_cast<double>(strict->peak_kib) / static_cast<double>(checked->peak_kib));

    {
        const std::string text = body();
        double best_strict = 1e9;
        double best_plain = 1e9;
        for (int round = -1; round < rounds; ++round) {
            const auto t0 = Clock::now();
            auto listed = cloud::accept_listing_body(text, folder);
            const auto t1 = Clock::now();
            auto plain = nlohmann::json::parse(text);
            const auto t2 = Clock::now();
            if (!listed || listed->size() != items || plain["items"].size() != items) {
                std::fprintf(stderr, "the body was not read\n");
                return 1;
            }
            if (round < 0) continue;
            best_strict = std::min(best_strict, seconds(t1 - t0));
            best_plain = std::min(best_plain, seconds(t2 - t1));
        }
        std::printf("\nbody %zu bytes, %u items\n", text.size(), items);
        std::printf("strict reader   %8.1f ms\n", best_strict * 1e3);
        std::printf("nlohmann parse  %8.1f ms\n", best_plain * 1e3);
        std::printf("ratio           %8.2f\n", best_strict / best_plain);
    }
    return 0;
}
