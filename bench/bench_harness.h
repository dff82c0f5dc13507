// What the in-process benchmarks share: the rhythm table on disk and a sink
// for the console, one conversion as the program runs it, a reporter that
// keeps each benchmark's median, and the ratio lines printed at the end.
//
// Each benchmark program defines register_benchmarks(); main (bench_run.cpp)
// registers them, runs them and prints the ratio lines they added.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "song_gen.h"

namespace bench {

// The rhythm table in a private temporary directory, and /dev/null for the console.
struct Environment {
  std::string dir, table_path;
  std::FILE* null_sink = nullptr;
  Environment();
  ~Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
};
Environment& environment();

// One conversion as the program runs it on its open files: the song read
// from memory, the output to a temporary file with the program's buffer.
// Empty on success, else what went wrong.
std::string convert_once(const Song& s);

// Console output as usual, and the medians of each benchmark kept.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter();
  void ReportRuns(const std::vector<Run>& runs) override;
  // The median time of a benchmark, or 0 when it did not run.
  double median(const std::string& name) const;
  // Prints a / b; with a budget, whether the ratio stays within it.
  void ratio(const std::string& a, const std::string& b, double budget = 0) const;

 private:
  std::map<std::string, std::vector<double>> samples_;
  std::map<std::string, double> medians_;
};

// The summary after the benchmarks: headings, and ratios of the median time
// of one benchmark over another's, in the order added. A ratio whose
// benchmarks did not run (filtered out, or skipped) is left out.
class RatioLines {
 public:
  void heading(std::string text);
  void ratio(std::string a, std::string b, double budget = 0);
  void print(const RatioReporter& r) const;

 private:
  struct Line {
    std::string heading, a, b;
    double budget = 0;
  };
  std::vector<Line> lines_;
};

// Defined by each benchmark program: registers its benchmarks with Google
// Benchmark and adds the ratios to print after the run.
void register_benchmarks(RatioLines& ratios);

}  // namespace bench
