// Messages kept in memory as the console would show them: each stream's
// bytes rendered for its encoding (Shift-JIS unless changed), and the key
// waits counted instead of waited for.
#pragma once
#include <string>

#include "console/console.h"
#include "sqrp/report.h"

namespace testkit {

struct CapturedReport {
  sqrp::Console console;  // its encodings and language choose the bytes; its streams are not used
  std::string out, err;
  int key_waits = 0;

  CapturedReport() {
    console.out = nullptr;
    console.err = nullptr;
    console.key_wait = false;
  }
  CapturedReport(const CapturedReport&) = delete;
  CapturedReport& operator=(const CapturedReport&) = delete;

  // A sink writing here; this object must outlive it.
  sqrp::ReportSink sink();
};

}  // namespace testkit
