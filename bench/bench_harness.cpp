/*
 * Runs one conversion in-process for the benchmarks and turns the measured times into ratios of
 * medians. The environment is built on first use and then shared by every conversion, which takes
 * the table path and the null sink from it. The reporter collects times while Google Benchmark
 * runs, and the ratio lines look them up by benchmark name, so they can be printed only after the
 * run and their names must match the registered ones.
 */
#include "bench_harness.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "console/console.h"
#include "run/session.h"
#include "run/song_conversion.h"

namespace bench {

Environment::Environment() {
  char tmpl[] = "/tmp/sqrp-bench-XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  dir = tmpl;
  table_path = dir + "/rhythm.tbl";
  // The unnamed stream closes at the end of this statement, so the table is on disk before a
  // conversion opens it.
  std::ofstream(table_path, std::ios::binary) << rhythm_table_text();
  null_sink = std::fopen("/dev/null", "w");
  if (!null_sink) {
    std::perror("/dev/null");
    std::exit(1);
  }
}

Environment::~Environment() {
  std::fclose(null_sink);
  // rmdir removes only an empty directory, so the table has to go first.
  std::remove(table_path.c_str());
  rmdir(dir.c_str());
}

Environment& environment() {
  static Environment e;
  return e;
}

namespace {

// The output as the command line writes it: appended, headers patched in place.
class StreamSink : public sqrp::api::ByteSink {
 public:
  explicit StreamSink(std::FILE* f) : f_(f) {}
  bool write(std::span<const std::uint8_t> b) override { return std::fwrite(b.data(), 1, b.size(), f_) == b.size(); }
  bool write_at(std::uint64_t at, std::span<const std::uint8_t> b) override {
    // pwrite bypasses the stdio buffer, so pending bytes go out first; otherwise a later flush
    // could overwrite the patch. It leaves the file offset alone, so appending continues at the
    // end.
    return std::fflush(f_) == 0 && pwrite(fileno(f_), b.data(), b.size(), static_cast<off_t>(at)) ==
                                       static_cast<ssize_t>(b.size());
  }
  bool flush() override { return std::fflush(f_) == 0; }

 private:
  std::FILE* f_;
};

}  // namespace

std::string convert_once(const Song& s) {
  sqrp::Options options;
  options.rhythm_file_name = environment().table_path;
  sqrp::Console console;
  console.out = console.err = environment().null_sink;
  console.key_wait = false;
  sqrp::Report report(sqrp::console_sink(console));
  std::FILE* output = std::tmpfile();
  if (!output) return "cannot open the temporary output";
  // setvbuf must precede any other operation on the stream.
  std::setvbuf(output, nullptr, _IOFBF, 1 << 16);
  StreamSink sink(output);
  sqrp::Session session;
  const bool ok = sqrp::convert_song_bytes(options, session,
                                           {reinterpret_cast<const std::uint8_t*>(s.seq.data()), s.seq.size()},
                                           "BENCH.SEQ", report, &sink)
                      .ok;
  // The size is taken before fclose, which deletes a tmpfile.
  std::fseek(output, 0, SEEK_END);
  const long size = std::ftell(output);
  const bool closed = std::fclose(output) == 0;
  if (!ok) return "conversion failed";
  if (!closed) return "output not completed";
  if (size != static_cast<long>(s.rcp_size))
    return "output has " + std::to_string(size) + " bytes, expected " + std::to_string(s.rcp_size);
  return {};
}

RatioReporter::RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& r : runs) {
    if (r.error_occurred) continue;
    const std::string name = r.run_name.function_name;
    // Google Benchmark computes a median only for repeated runs; the samples cover a single
    // repetition.
    if (r.run_type == Run::RT_Iteration)
      samples_[name].push_back(r.GetAdjustedRealTime());
    else if (r.aggregate_name == "median")
      medians_[name] = r.GetAdjustedRealTime();
  }
}

double RatioReporter::median(const std::string& name) const {
  if (auto it = medians_.find(name); it != medians_.end()) return it->second;
  auto it = samples_.find(name);
  if (it == samples_.end() || it->second.empty()) return 0;
  std::vector<double> v = it->second;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  // Samples 4, 1, 3, 2 sort to 1, 2, 3, 4 and give (2 + 3) / 2 = 2.5.
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void RatioReporter::ratio(const std::string& a, const std::string& b, double budget) const {
  const double ta = median(a), tb = median(b);
  if (ta <= 0 || tb <= 0) return;
  const double r = ta / tb;
  std::printf("  %-36s / %-28s %7.2f", a.c_str(), b.c_str(), r);
  // The unrounded ratio is compared: 2.004 prints as 2.00 but does not meet a budget of 2.
  if (budget > 0) std::printf("   budget <= %.1f: %s", budget, r <= budget ? "met" : "NOT MET");
  std::printf("\n");
}

void RatioLines::heading(std::string text) { lines_.push_back({std::move(text), {}, {}, 0}); }

void RatioLines::ratio(std::string a, std::string b, double budget) {
  lines_.push_back({{}, std::move(a), std::move(b), budget});
}

void RatioLines::print(const RatioReporter& r) const {
  if (lines_.empty()) return;
  std::printf("\nRatios of median real times measured in this run:\n");
  for (const Line& l : lines_) {
    // An empty first name marks a heading.
    if (l.a.empty())
      std::printf(" %s\n", l.heading.c_str());
    else
      r.ratio(l.a, l.b, l.budget);
  }
}

}  // namespace bench
