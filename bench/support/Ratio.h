// Side-by-side figures for the benchmarks: a console reporter that also keeps every
// repetition's real time and, at the end, prints for each pair the medians of the
// project's benchmark and of its reference from the same run, and their ratio.
//
//     int main(int argc, char** argv)
//     {
//         return VyrBench::RunWithRatios(argc, argv,
//             {{"BM_Session", "BM_Bare", "session vs bare query", VyrBench::Speed, 0.8}});
//     }
//
// Speed ratios are reference time / project time (>= goal is met), time ratios are
// project time / reference time (<= goal is met); a Within pair prints the time ratio and
// has its goal in seconds of the project's own time (<= goal is met). Unless given on the
// command line, each benchmark runs five repetitions in a random interleaving, so that a
// change of load on the machine falls on both sides of a pair alike.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace VyrBench {

enum Kind
{
    Speed, // reference time / project time
    Time,  // project time / reference time
    Within // project time in seconds; the time ratio is printed beside it
};

struct Pair
{
    std::string project;   // benchmark name with its arguments, e.g. "BM_Query/64"
    std::string reference; // likewise
    std::string what;
    Kind kind;
    double goal; // a ratio; seconds for Within
};

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    explicit RatioReporter(std::vector<Pair> pairs) : pairs(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            std::string name = r.run_name.function_name;
            if (!r.run_name.args.empty())
                name += "/" + r.run_name.args;
            // Seconds per iteration, whatever unit the benchmark prints in.
            seconds[name].push_back(r.GetAdjustedRealTime() /
                                    benchmark::GetTimeUnitMultiplier(r.time_unit));
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-44s %14s %14s %9s %9s\n", "figure (medians of the same run)", "project",
                    "reference", "ratio", "goal");
        for (const Pair& p : pairs) {
            const auto a = seconds.find(p.project), b = seconds.find(p.reference);
            if (a == seconds.end() || b == seconds.end()) {
                std::printf("%-44s   (not run)\n", p.what.c_str());
                continue;
            }
            const double project = Median(a->second), reference = Median(b->second);
            const double ratio = p.kind == Speed ? reference / project : project / reference;
            const bool met = p.kind == Speed    ? ratio >= p.goal
                             : p.kind == Within ? project <= p.goal
                                                : ratio <= p.goal;
            if (p.kind == Within)
                std::printf("%-44s %11.3f us %11.3f us %8.3fx <=%6.2fms %s\n", p.what.c_str(),
                            project * 1e6, reference * 1e6, ratio, p.goal * 1e3,
                            met ? "met" : "NOT MET");
            else
                std::printf("%-44s %11.3f us %11.3f us %8.3fx %s%6.2fx %s\n", p.what.c_str(),
                            project * 1e6, reference * 1e6, ratio,
                            p.kind == Speed ? ">=" : "<=", p.goal, met ? "met" : "NOT MET");
        }
        std::fflush(stdout);
    }

private:
    std::vector<Pair> pairs;
    std::map<std::string, std::vector<double>> seconds;
};

/// Initialises the library (adding the default repetitions and interleaving unless the
/// command line sets them), runs the benchmarks and prints the pairs.
inline int RunWithRatios(int argc, char** argv, std::vector<Pair> pairs)
{
    std::vector<char*> args(argv, argv + argc);
    bool repetitions = false, interleaving = false;
    for (int i = 1; i < argc; ++i) {
        repetitions = repetitions || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
        interleaving = interleaving ||
                       std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
    }
    static char defaultRepetitions[] = "--benchmark_repetitions=5";
    static char defaultInterleaving[] = "--benchmark_enable_random_interleaving=true";
    if (!repetitions)
        args.push_back(defaultRepetitions);
    if (!interleaving)
        args.push_back(defaultInterleaving);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace VyrBench
