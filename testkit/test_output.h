// An output in memory that can refuse requests, as a full or failing disk
// would: bytes at or past a byte limit, the Nth write call, a seek or a flush.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "rcp/rcp_writer.h"

namespace testkit {

struct TestOutput {
  std::vector<std::uint8_t> bytes;  // the file as written so far
  std::uint64_t position = 0;
  // Bytes at or past this offset are not written (those before it are, as on
  // a disk that fills up); the write that meets it is refused. -1: no limit.
  long long write_limit = -1;
  int fail_write = -1;  // the write call (from 1) that is refused; -1: none
  bool refuse_seeks = false;
  bool refuse_flushes = false;
  // Offer writes at an offset (as the program's file output does); each is
  // logged in positioned_writes as (offset, flushes before it).
  bool positioned = false;
  bool refuse_positioned = false;
  std::vector<std::pair<long long, int>> positioned_writes;

  int writes = 0;                        // write calls so far
  std::vector<long long> write_offsets;  // the file offset of each write call
  int flushes = 0;

  TestOutput() = default;
  TestOutput(const TestOutput&) = delete;
  TestOutput& operator=(const TestOutput&) = delete;

  // A sink writing here; this object must outlive it.
  sqrp::OutputSink sink();
  std::string text() const { return std::string(bytes.begin(), bytes.end()); }
};

}  // namespace testkit
