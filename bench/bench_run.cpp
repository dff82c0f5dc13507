// The main of the in-process benchmark programs: registers the program's
// benchmarks, runs them with the reporter that keeps the medians, and prints
// the ratio lines the program added.
//
// Unless given on the command line, repetitions default to 7, interleaved in
// random order, with only the aggregates shown.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_harness.h"

namespace {

bool has_flag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  static char repetitions[] = "--benchmark_repetitions=7";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  if (!has_flag(argc, argv, "--benchmark_repetitions")) args.push_back(repetitions);
  if (!has_flag(argc, argv, "--benchmark_enable_random_interleaving")) args.push_back(interleave);
  if (!has_flag(argc, argv, "--benchmark_report_aggregates_only") &&
      !has_flag(argc, argv, "--benchmark_display_aggregates_only"))
    args.push_back(aggregates);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);

  bench::RatioLines ratios;
  bench::register_benchmarks(ratios);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  ratios.print(reporter);
  benchmark::Shutdown();
  return 0;
}
