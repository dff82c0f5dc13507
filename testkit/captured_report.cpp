/*
 * Renders each message with this object's console settings, appends it to the matching string, and
 * counts key waits.
 */
#include "captured_report.h"

namespace testkit {

sqrp::ReportSink CapturedReport::sink() {
  sqrp::ReportSink s;
  s.write = [this](sqrp::Stream stream, const sqrp::Message& m, sqrp::MsgArgs args) {
    (stream == sqrp::Stream::out ? out : err) += sqrp::render_message(console, stream, m, args);
  };
  s.wait_key = [this](bool) { ++key_waits; };
  return s;
}

}  // namespace testkit
