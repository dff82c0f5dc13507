// What the host room's files share of the process-wide state, and the
// signal guards they use; not for the rooms above.
#pragma once
#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <span>
#include <string>

namespace sqrp::platform {

// SIGINT, SIGTERM, SIGHUP and SIGPIPE: the signals whose end of the program
// removes the registered files.
std::span<const int> cleanup_signals();

// Holds the clean-up signals off on this thread for the object's life.
class CleanupSignalsHeld {
 public:
  CleanupSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : cleanup_signals()) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~CleanupSignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
  CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// Turns a broken pipe on this thread into a failed write (EPIPE) instead of
// the end of the program, for the object's life.
class BrokenPipeAsError {
 public:
  BrokenPipeAsError() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    sigset_t pending;
    was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  }
  ~BrokenPipeAsError() {
    sigset_t pending;
    if (!was_pending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      timespec none{0, 0};
      sigtimedwait(&pipe_, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  BrokenPipeAsError(const BrokenPipeAsError&) = delete;
  BrokenPipeAsError& operator=(const BrokenPipeAsError&) = delete;

 private:
  sigset_t pipe_, old_;
  bool was_pending_ = false;
};

// Writes every byte to a descriptor, again after an interruption.
bool write_all(int fd, const char* data, std::size_t size);

// Installs the handlers that remove the registered files (once).
void install_cleanup_handlers();

// Creates a new file named from `name_template` (ending in XXXXXX, which
// become random letters) in the folder `dir_fd`, and registers it for
// removal, with no moment at which a signal finds it unregistered. Returns
// the open descriptor, or -1 with errno set.
int create_registered_temp(int dir_fd, std::string& name_template, int& slot);
// The process's file creation mask, taken once (see open_standard_streams).
mode_t creation_mask(bool single_thread = false);

// A key wait's terminal settings, put back should a signal end the program
// during the wait. One key wait at a time (the caller's lock).
void save_terminal_settings(const termios& t);
void restore_terminal_settings();

}  // namespace sqrp::platform
