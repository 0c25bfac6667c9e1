#pragma once
// Timing helpers shared by the benchmark files: a job's wall time and the figure line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace bench {

inline double seconds(const std::function<void()>& job)
{
    const auto start = std::chrono::steady_clock::now();
    job();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Timings {
    std::vector<double> runs;
    double best() const { return *std::min_element(runs.begin(), runs.end()); }
    double median() const
    {
        std::vector<double> sorted = runs;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
};

inline void printFigure(const char* name, const Timings& ours, const Timings& baseline)
{
    // The printed figure is the best run of each side: on a shared two-core machine anything else
    // running only ever adds time, so the fastest run is the closest to the cost of the code itself.
    std::printf("%s ours=%.4f baseline=%.4f ratio=%.3f\n", name, ours.best(), baseline.best(),
                ours.best() / baseline.best());
    std::fflush(stdout);
    std::fprintf(stderr, "  %s: ours median=%.4f, baseline median=%.4f, median ratio=%.3f\n", name, ours.median(),
                 baseline.median(), ours.median() / baseline.median());
}

} // namespace bench
