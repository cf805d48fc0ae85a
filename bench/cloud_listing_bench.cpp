// The cloud listing's strict reader (parse, records and item rules) on a
// 20,000-item answer of ordinary items (about 6 MB) against a plain
// nlohmann-json parse of the same body in the same run. Each side runs
// `rounds` times after one warm-up, alternating; the best time counts.
//   bench_cloud_listing [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "cloud/cloud_listing.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int default_rounds = 5;
constexpr unsigned items = 20'000;
const std::string folder = "0b7e3a1c-5d2f-4e6a-9b8c-1d2e3f4a5b6c";

std::string uuid_of(unsigned n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012x", n);
    return text;
}

std::string body() {
    std::string out = R"({"folder":{"id":")" + folder + R"(","parentId":null,"name":"Savoli","isDir":true},"items":[)";
    for (unsigned i = 0; i < items; ++i) {
        if (i > 0) out += ',';
        out += R"({"id":")" + uuid_of(i) + R"(","parentId":")" + folder + R"(","name":"Quarterly report )" +
               std::to_string(i) + R"( - final version.pdf","isDir":false,"size":)" + std::to_string(1'048'576 + i) +
               R"(,"updatedAt":"2024-05-01T10:00:00.000Z","mime":"application/pdf","link":"https://drive.savoli.app/s/)" +
               std::to_string(100'000 + i) + R"(","version":3,"owner":"employee"})";
    }
    return out + "]}";
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : default_rounds;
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
    std::printf("body %zu bytes, %u items\n", text.size(), items);
    std::printf("strict reader   %8.1f ms\n", best_strict * 1e3);
    std::printf("nlohmann parse  %8.1f ms\n", best_plain * 1e3);
    std::printf("ratio           %8.2f\n", best_strict / best_plain);
    return 0;
}
