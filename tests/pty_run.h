// sqrp run on a pseudo-terminal that is its controlling terminal and its
// standard input; standard output on the same terminal or in a file,
// standard error in a file. The test keeps the terminal's slave side open,
// so it can read the terminal's settings at any time.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "support.h"

namespace test {

struct PtyOptions {
  std::string cwd;
  std::vector<std::string> args;  // after the program's name
  Env env;
  bool stdin_read_write = true;    // else the terminal is opened read-only as standard input
  bool stdout_on_terminal = true;  // else standard output goes to a file (out_file)
  bool through_runner = false;     // the program under test (SQRP_TEST_BINARY, its runner)
                                   // rather than the one built here
};

class PtyRun {
 public:
  explicit PtyRun(const PtyOptions& options);
  ~PtyRun();
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  // Collects what the terminal shows until `done` holds or the program has
  // exited; false when the generous bound of 20 seconds passes first.
  bool wait_for(const std::function<bool()>& done);
  bool wait_for_exit();
  // Until the program has switched echo off to wait for a key.
  bool wait_until_waiting();
  bool running();
  bool echo_on() const;
  void type(const std::string& keys);
  void signal(int sig);
  // What was typed and not read by the program.
  std::string unread_input();

  // What the terminal has shown so far.
  const std::string& terminal();
  std::string out_file() const { return read_file(out_path_); }
  std::string err() const { return read_file(err_path_); }
  int status() const { return status_; }

 private:
  void pump(int timeout_ms);
  bool reap();

  TempDir io_;
  std::string out_path_, err_path_;
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
  std::string terminal_;
};

}  // namespace test
