// The end of a Google Benchmark program: after the usual table, each target with the time
// measured and whether it is met, so a run reads as pass or fail without looking anything up.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovek::bench {

struct Target {
  std::string_view benchmark;  // the name as Google Benchmark prints it, such as "BM_GlobMatch/1"
  double max_ns;               // real time an iteration, at most
  std::string_view why;
};

namespace detail {

// The console table as usual, and each benchmark's real time an iteration kept in ns: the
// median when repetitions give one, else the last run.
class TimesKept : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, as Google Benchmark's own console output does by default.
  TimesKept() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  std::map<std::string, double, std::less<>> ns;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Iteration || median) {
        const std::string name = run.run_name.str();
        if (median || !medians.contains(name))
          ns[name] = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        if (median) medians[name] = true;
      }
    }
  }

 private:
  std::map<std::string, bool, std::less<>> medians;
};

}  // namespace detail

// Runs the benchmarks that the command line selects (Google Benchmark's options), then prints
// the targets; one whose benchmark was not run (filtered out) says so. 1 on a bad option.
inline int run_with_targets(int argc, char** argv, std::span<const Target> targets) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  detail::TimesKept reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\ntargets (real time an iteration):\n");
  int missed = 0;
  for (const Target& target : targets) {
    const auto seen = reporter.ns.find(target.benchmark);
    std::string verdict = "not run";
    if (seen != reporter.ns.end()) {
      const bool met = seen->second <= target.max_ns;
      missed += met ? 0 : 1;
      char measured[64];
      std::snprintf(measured, sizeof measured, "%.1f ns: %s", seen->second, met ? "met" : "NOT met");
      verdict = measured;
    }
    std::printf("  %-30.*s <= %6.0f ns  %-18s (%.*s)\n", static_cast<int>(target.benchmark.size()),
                target.benchmark.data(), target.max_ns, verdict.c_str(), static_cast<int>(target.why.size()),
                target.why.data());
  }
  if (missed == 0) {
    std::printf("every target run is met\n");
  } else {
    std::printf("%d target(s) NOT met\n", missed);
  }
  return 0;
}

}  // namespace tovek::bench
