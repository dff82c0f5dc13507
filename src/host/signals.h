// The process's one piece of shared state: what a signal that ends the
// program must clean up (temporary files, the terminal's settings).
#pragma once
#include <cstdint>
#include <string>

namespace sqrp::platform {

// Makes sure standard input, output and error are open (on /dev/null when
// the caller closed them), so no file the program opens takes their place.
// Also takes the process's file creation mask while the program is still a
// single thread.
void open_standard_streams();

// The files that are removed when SIGINT, SIGTERM, SIGHUP or SIGPIPE ends
// the program. Registering returns the slot to unregister with, or -1 when
// every slot is taken. Safe from any thread.
int register_cleanup_path(const std::string& path);
void unregister_cleanup_path(int slot);
// Holds those signals off on this thread for the object's life, so that the
// files put in place meanwhile (an RCP file and its MIDI file) are put there
// together or not at all.
class CleanupSignalsDeferred {
 public:
  CleanupSignalsDeferred();
  ~CleanupSignalsDeferred();
  CleanupSignalsDeferred(const CleanupSignalsDeferred&) = delete;
  CleanupSignalsDeferred& operator=(const CleanupSignalsDeferred&) = delete;

 private:
  // What the host needs to put back: the thread's signal mask on POSIX.
  alignas(8) std::uint64_t saved_[16] = {};
};

// For a batch: the first SIGINT or SIGTERM only asks the program to stop
// (it finishes what it is writing, then ends); a second one ends it at once,
// removing the registered files. A signal the caller ignores stays ignored.
void install_stop_request_handlers();
// The signal that asked to stop, or 0. Safe from any thread.
int stop_requested();

}  // namespace sqrp::platform
