// How the benches measure fairly on a busy machine: the sides of a
// comparison run in alternating rounds (each round starts with the next
// side, so no side always meets the machine first), and each side reports
// the median of its rounds with their spread, never its best round alone.
// A ratio is taken round by round, each side against the other side's time
// in the same round, and summarised the same way.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// The median of a side's rounds and the lowest and highest of them.
struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
    std::size_t rounds = 0;
};

inline Spread spread_of(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    const double median = values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return {median, values.front(), values.back(), values.size()};
}

// "12.34 (11.90–13.01)": the median and, in brackets, the spread.
inline std::string shown(const Spread& s, int decimals = 2) {
    char text[96];
    std::snprintf(text, sizeof text, "%.*f (%.*f–%.*f)", decimals, s.median, decimals, s.low, decimals, s.high);
    return text;
}

// One measured run of a side; returns what it measured (a time, usually).
using Side = std::function<double()>;

// A side that times one call of `run`, which returns whether it did its work
// (the bench stops when it did not): the time in seconds times `per_second`,
// milliseconds unless told otherwise.
template <class Run>
Side timed(Run run, double per_second = 1e3) {
    return [run, per_second]() mutable {
        const auto start = std::chrono::steady_clock::now();
        if (!run()) {
            std::fputs("a measured run failed\n", stderr);
            std::exit(1);
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * per_second;
    };
}

// Runs every side once a round for `rounds` rounds, round r starting with
// side r mod n and going on in order; gives each side's values in its order.
inline std::vector<std::vector<double>> alternate_rounds(int rounds, const std::vector<Side>& sides) {
    std::vector<std::vector<double>> values(sides.size());
    const std::size_t n = sides.size();
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t side = (static_cast<std::size_t>(round) + k) % n;
            values[side].push_back(sides[side]());
        }
    }
    return values;
}

// A count of rounds from the command line's argument `index`, or `fallback`
// when it is missing or not a positive number.
inline int rounds_argument(int argc, char** argv, int index, int fallback) {
    if (argc <= index) return fallback;
    const int rounds = std::atoi(argv[index]);
    return rounds > 0 ? rounds : fallback;
}

// Each round's `numerator` over the same round's `denominator`, summarised.
inline Spread ratio_per_round(const std::vector<double>& numerator, const std::vector<double>& denominator) {
    std::vector<double> ratios;
    const std::size_t n = std::min(numerator.size(), denominator.size());
    for (std::size_t i = 0; i < n; ++i) ratios.push_back(numerator[i] / denominator[i]);
    return spread_of(std::move(ratios));
}

}  // namespace bench
