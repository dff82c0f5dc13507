// Running out of memory at any point of a run: the test build replaces the
// global operator new with one that can refuse the Nth allocation. Every
// allocation of a --smf run is made to fail in turn; each run must end with
// status 1 and a message, leave the old outputs byte for byte, and leave no
// temporary file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "cli/command_line.h"
#include "rcp_family_builder.h"
#include "sqrp/sqrp.h"
#include "support.h"

namespace {

// The allocations still to pass before one is refused; negative: none is.
std::atomic<long> g_allocations_before_failure{-1};
std::atomic<bool> g_refused{false};

}  // namespace

void* operator new(std::size_t size) {
  if (g_allocations_before_failure.load(std::memory_order_relaxed) >= 0 &&
      g_allocations_before_failure.fetch_sub(1, std::memory_order_relaxed) == 0) {
    g_refused = true;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The memory of the operator new above, which takes it from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// A refusal the caller is ready for (it asked with nothrow) counts as one.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

using namespace test;

namespace {

struct Outcome {
  int status = -1;
  bool refused = false;
  std::string out, err;
};

Outcome run_failing_at(const SongFolder& f, long allocation) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Outcome o;
  {
    sqrp::Session session;
    session.console.out = out;
    session.console.err = err;
    session.console.key_wait = false;
    session.console.language = sqrp::Language::en;
    const std::vector<std::string> words = {f / "SONG.SEQ", f / "SONG.RCP", "-f", f / "rhythm.tbl", "--smf"};
    g_refused = false;
    g_allocations_before_failure = allocation;
    o.status = sqrp::sqrp_main(session, words);
    g_allocations_before_failure = -1;
    o.refused = g_refused;
  }
  auto slurp = [](std::FILE* file) {
    std::string text;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    std::fclose(file);
    return text;
  };
  o.out = slurp(out);
  o.err = slurp(err);
  return o;
}

}  // namespace

TEST(AllocationFailure, EveryAllocationOfAMidiRunThatFailsEndsTheRunCleanly) {
  SeqSong song;
  song.set_text(3, "Memory");
  song.tracks[0] = ev(0x3C, 24, 20, 100) + ev(0x80) + ev(0x90) + ev(0x40, 24, 20, 90) + ev(0x91, 0, 2);
  song.tracks[1] = ev(0xE7, 0, 1, 2) + ev(0x30, 48, 40, 80);  // a warning with its key wait
  SongFolder f(song);
  write_file(f / "SONG.RCP", "old rcp");
  write_file(f / "SONG.MID", "old mid");
  const std::vector<std::string> before = f.entries();
  long points = 0;
  for (long n = std::getenv("SQRP_FAIL_FROM") ? std::atol(std::getenv("SQRP_FAIL_FROM")) : 0;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " refused");
    const Outcome o = run_failing_at(f, n);
    if (!o.refused) {
      // Every allocation of the run has had its turn: the run converts.
      EXPECT_EQ(o.status, 0) << o.err;
      break;
    }
    ++points;
    ASSERT_EQ(o.status, 1) << o.out << o.err;
    // "Out of memory.", or the last resort's "sqrp: out of memory".
    EXPECT_NE((o.out + o.err).find("ut of memory"), std::string::npos) << o.out << o.err;
    ASSERT_EQ(f.entries(), before) << "a file was left behind";
    ASSERT_EQ(read_file(f / "SONG.RCP"), "old rcp");
    ASSERT_EQ(read_file(f / "SONG.MID"), "old mid");
    ASSERT_LT(n, 200000) << "the run never ends without a refused allocation";
  }
  EXPECT_GT(points, 20);  // the run allocates: the seam reached it
  EXPECT_EQ(check_structure(read_file(f / "SONG.RCP")), "");
}

TEST(AllocationFailure, EveryAllocationOfAnRcpFamilySongThatFailsEndsCleanly) {
  namespace family = testkit::family;
  const family::Layout l = family::Layout::g36;
  family::Song s;
  s.layout = l;
  s.cm6 = "SONG.CM6";
  family::Track t;
  t.events = {family::ev(l, 60, 48, 40, 100), family::fd(l), family::fc(l, 0, 0), family::ev(l, 0x98, 0, 1, 2),
              family::line(l, {0x41, 0x10, 0x42, 0x12, 0x84}), family::ev(l, 0xF6, 0, 'a', 'b'), family::ev(l, 0xC4, 1, 0, 0)};
  s.tracks = {t};
  const family::Bytes song = family::build(s), cm6 = family::cm6_file(1);
  sqrp::api::RcpRequest q;
  q.song = song;
  q.control_file_bytes = {{sqrp::api::ControlFileSlot::cm6, cm6}};
  const sqrp::api::RcpResult whole = sqrp::api::rcp_to_midi(q);
  ASSERT_EQ(whole.status, 0);
  long points = 0;
  for (long n = 0;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " refused");
    g_refused = false;
    g_allocations_before_failure = n;
    sqrp::api::RcpResult r = sqrp::api::rcp_to_midi(q);
    g_allocations_before_failure = -1;
    if (!g_refused) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.midi, whole.midi);
      break;
    }
    ++points;
    ASSERT_EQ(r.status, 1);
    ASSERT_TRUE(r.midi.empty());
    // The out-of-memory message, unless even it found no room.
    if (!r.messages.empty()) {
      EXPECT_EQ(r.messages.back().id, "out_of_memory");
    }
    ASSERT_LT(n, 100000) << "the run never ends without a refused allocation";
  }
  EXPECT_GT(points, 20);
}
