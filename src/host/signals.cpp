#include "host/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/process_state.h"

namespace sqrp::platform {

// A signal handler is given nothing but the signal number, so what it needs
// cannot live in a conversion's own objects: the temporary files to remove
// (of every conversion running in the process, on any thread) and the
// terminal settings to restore. That is the only mutable process-wide state
// of this layer. It is kept in lock-free atomics, which the handler may read.
// (The creation mask and the locale's character set are read once and never
// change afterwards.)

namespace {

constexpr std::size_t kCleanupSlots = 256;
std::atomic<char*> g_cleanup_slots[kCleanupSlots];
// Marks a slot taken by a thread that is about to create its file.
char g_slot_reserved;
// Threads between creating a temporary file and registering it.
std::atomic<int> g_creations_in_progress{0};
// Set by the handler: the program is ending, and no new file is created.
std::atomic<bool> g_ending{false};

// The first SIGINT or SIGTERM of a batch, until it stops.
std::atomic<int> g_stop_signal{0};

termios g_saved_termios;
std::atomic<bool> g_termios_saved{false};

static_assert(std::atomic<char*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Claims each registered path and removes its file. A slot that another
// thread unregisters at the same moment is left to that thread.
void remove_registered_files() {
  for (std::atomic<char*>& slot : g_cleanup_slots) {
    char* path = slot.load();
    if (path && path != &g_slot_reserved && slot.compare_exchange_strong(path, nullptr)) unlink(path);
  }
}

extern "C" void cleanup_and_reraise(int sig) {
  const int saved_errno = errno;
  // Other threads go on running until the signal ends the program.
  g_ending.store(true);
  if (g_termios_saved.load()) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
  remove_registered_files();
  // A thread that has just created a temporary file holds these signals off
  // until the file is registered; that takes a system call, no lock.
  for (int i = 0; i < 1000 && g_creations_in_progress.load() > 0; ++i) {
    timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
  remove_registered_files();
  std::signal(sig, SIG_DFL);
  std::raise(sig);  // delivered, with its default action, once the handler returns
  errno = saved_errno;
}

extern "C" void record_stop_request(int sig) {
  int none = 0;
  if (!g_stop_signal.compare_exchange_strong(none, sig)) cleanup_and_reraise(sig);
}

char* copy_text(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

int reserve_cleanup_slot() {
  for (std::size_t i = 0; i < kCleanupSlots; ++i) {
    char* expected = nullptr;
    if (g_cleanup_slots[i].compare_exchange_strong(expected, &g_slot_reserved)) return static_cast<int>(i);
  }
  return -1;
}

// The mask is set and put back, which is safe only while the program is a
// single thread; Linux also shows it in /proc, which is read when the first
// caller may not be alone.
mode_t read_creation_mask(bool single_thread) {
  if (!single_thread)
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "Umask:", 6) == 0) {
          std::fclose(f);
          return static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8) & 0777);
        }
      std::fclose(f);
    }
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

void install_cleanup_handlers() {
  static const bool installed = [] {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = cleanup_and_reraise;
    sigemptyset(&sa.sa_mask);
    for (int sig : kCleanupSignals) sigaddset(&sa.sa_mask, sig);
    for (int sig : kCleanupSignals) {
      struct sigaction old;
      // A signal the caller ignores (nohup, background jobs) stays ignored.
      if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
      sigaction(sig, &sa, nullptr);
    }
    // A file-size limit makes writes fail instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    return true;
  }();
  (void)installed;
}

void install_stop_request_handlers() {
  install_cleanup_handlers();
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = record_stop_request;
  sigemptyset(&sa.sa_mask);
  for (int sig : kCleanupSignals) sigaddset(&sa.sa_mask, sig);
  // Reads and writes in progress go on after the handler.
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

int stop_requested() { return g_stop_signal.load(); }

// Creates a file from `path_template` (ending in XXXXXX) and registers it
// for removal, with no moment at which a signal finds it unregistered.
// Returns the open descriptor, or -1.
int create_registered_temp(std::string& path_template, int& slot) {
  install_cleanup_handlers();
  char* path = copy_text(path_template);
  if (!path) return -1;
  slot = reserve_cleanup_slot();
  if (slot < 0) {
    std::free(path);
    return -1;
  }
  int fd;
  {
    // Nothing in here allocates or locks, so a handler running on another
    // thread can wait for it.
    CleanupSignalsHeld held;
    g_creations_in_progress.fetch_add(1);
    if (g_ending.load()) {
      // The handler may already have made its last sweep: a file made now
      // would stay. The signal ends the program in a moment.
      g_creations_in_progress.fetch_sub(1);
      for (;;) {
        timespec pause{1, 0};
        nanosleep(&pause, nullptr);
      }
    }
    fd = mkstemp(path);
    g_cleanup_slots[static_cast<std::size_t>(slot)].store(fd >= 0 ? path : nullptr);
    g_creations_in_progress.fetch_sub(1);
  }
  if (fd < 0) {
    std::free(path);
    slot = -1;
    return -1;
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  path_template = path;
  return fd;
}

mode_t creation_mask(bool single_thread) {
  static const mode_t mask = read_creation_mask(single_thread);
  return mask;
}


int register_cleanup_path(const std::string& path) {
  if (path.empty()) return -1;
  install_cleanup_handlers();
  char* copy = copy_text(path);
  if (!copy) return -1;
  const int slot = reserve_cleanup_slot();
  if (slot < 0) {
    std::free(copy);
    return -1;
  }
  g_cleanup_slots[static_cast<std::size_t>(slot)].store(copy);
  return slot;
}

void unregister_cleanup_path(int slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= kCleanupSlots) return;
  char* path = g_cleanup_slots[static_cast<std::size_t>(slot)].exchange(nullptr);
  // A path the handler claimed is no longer in the slot, and stays unfreed.
  if (path != &g_slot_reserved) std::free(path);
}

void open_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int n = open("/dev/null", O_RDWR);
      if (n >= 0 && n != fd) close(n);  // not the lowest free descriptor: give up
    }
  creation_mask(/*single_thread=*/true);
}


void save_terminal_settings(const termios& t) {
  g_saved_termios = t;
  g_termios_saved.store(true);
}

void restore_terminal_settings() {
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
  g_termios_saved.store(false);
}

std::span<const int> cleanup_signals() { return kCleanupSignals; }

}  // namespace sqrp::platform
