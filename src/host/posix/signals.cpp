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
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/posix/process_state.h"

namespace sqrp::platform {

// A signal handler is given nothing but the signal number, so what it needs
// cannot live in a conversion's own objects: the temporary files to remove
// (of every conversion running in the process, on any thread), the
// terminal settings to restore, and a batch's request to stop. That is the
// only mutable process-wide state of this layer; it is there for the
// handler's sake, not for speed, in lock-free atomics, which a handler may
// read.
// (The creation mask and the locale's character set are read once and never
// change afterwards.)

namespace {

constexpr std::size_t kCleanupSlots = 256;
// A file to remove: its name relative to an open folder, so that it is found
// even when the folder has been renamed or moved meanwhile.
struct CleanupEntry {
  int dir_fd;  // AT_FDCWD for a name relative to the working folder
  char name[1];  // longer as allocated
};
std::atomic<CleanupEntry*> g_cleanup_slots[kCleanupSlots];
// Marks a slot taken by a thread that is about to create its file.
CleanupEntry g_slot_reserved{AT_FDCWD, {0}};
// Threads between creating a temporary file and registering it.
std::atomic<int> g_creations_in_progress{0};
// Set by the handler: the program is ending, and no new file is created.
std::atomic<bool> g_ending{false};

// The first SIGINT or SIGTERM of a batch, until it stops.
std::atomic<int> g_stop_signal{0};

termios g_saved_termios;
std::atomic<bool> g_termios_saved{false};

static_assert(std::atomic<CleanupEntry*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Claims each registered path and removes its file. A slot that another
// thread unregisters at the same moment is left to that thread.
void remove_registered_files() {
  for (std::atomic<CleanupEntry*>& slot : g_cleanup_slots) {
    CleanupEntry* e = slot.load();
    if (e && e != &g_slot_reserved && slot.compare_exchange_strong(e, nullptr)) unlinkat(e->dir_fd, e->name, 0);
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

CleanupEntry* make_entry(int dir_fd, const std::string& name) {
  auto* e = static_cast<CleanupEntry*>(std::malloc(sizeof(CleanupEntry) + name.size()));
  if (!e) return nullptr;
  e->dir_fd = dir_fd;
  std::memcpy(e->name, name.c_str(), name.size() + 1);
  return e;
}

int reserve_cleanup_slot() {
  for (std::size_t i = 0; i < kCleanupSlots; ++i) {
    CleanupEntry* expected = nullptr;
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

// Creates a new file named from `name_template` (ending in XXXXXX, replaced
// by random letters) in the folder `dir_fd` and registers it for removal,
// with no moment at which a signal finds it unregistered. Returns the open
// descriptor, or -1 with errno set.
int create_registered_temp(int dir_fd, std::string& name_template, int& slot) {
  install_cleanup_handlers();
  CleanupEntry* entry = make_entry(dir_fd, name_template);
  if (!entry) {
    errno = ENOMEM;
    return -1;
  }
  slot = reserve_cleanup_slot();
  if (slot < 0) {
    std::free(entry);
    errno = EMFILE;
    return -1;
  }
  const std::size_t n = name_template.size();
  char* letters = entry->name + (n >= 6 ? n - 6 : 0);
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // A sequence that differs between calls (the clock, the entry's own
  // address) and processes; the name's uniqueness comes from O_EXCL and the
  // retries, not from the letters.
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  unsigned long long seed = (static_cast<unsigned long long>(now.tv_nsec) << 20) ^
                            (static_cast<unsigned long long>(getpid()) << 40) ^
                            reinterpret_cast<std::uintptr_t>(entry) * 0x9E3779B97F4A7C15ull;
  if (seed == 0) seed = 1;
  int fd = -1;
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    for (std::size_t k = 0; k < 6 && k < n; ++k) {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      letters[k] = kLetters[seed % (sizeof kLetters - 1)];
    }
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
    fd = openat(dir_fd, entry->name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    error = fd < 0 ? errno : 0;
    g_cleanup_slots[static_cast<std::size_t>(slot)].store(fd >= 0 ? entry : &g_slot_reserved);
    g_creations_in_progress.fetch_sub(1);
  }
  if (fd < 0) {
    g_cleanup_slots[static_cast<std::size_t>(slot)].store(nullptr);
    std::free(entry);
    slot = -1;
    errno = error;
    return -1;
  }
  std::memcpy(name_template.data(), entry->name, n);  // the same length: no memory taken
  return fd;
}

mode_t creation_mask(bool single_thread) {
  static const mode_t mask = read_creation_mask(single_thread);
  return mask;
}


int register_cleanup_path(const std::string& path) {
  if (path.empty()) return -1;
  install_cleanup_handlers();
  CleanupEntry* entry = make_entry(AT_FDCWD, path);
  if (!entry) return -1;
  const int slot = reserve_cleanup_slot();
  if (slot < 0) {
    std::free(entry);
    return -1;
  }
  g_cleanup_slots[static_cast<std::size_t>(slot)].store(entry);
  return slot;
}

static_assert(sizeof(sigset_t) <= sizeof(std::uint64_t[16]) && alignof(sigset_t) <= 8);

CleanupSignalsDeferred::CleanupSignalsDeferred() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kCleanupSignals) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, reinterpret_cast<sigset_t*>(saved_));
}

CleanupSignalsDeferred::~CleanupSignalsDeferred() {
  pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(saved_), nullptr);
}

void unregister_cleanup_path(int slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= kCleanupSlots) return;
  CleanupEntry* e = g_cleanup_slots[static_cast<std::size_t>(slot)].exchange(nullptr);
  // A file the handler claimed is no longer in the slot, and stays unfreed.
  if (e != &g_slot_reserved) std::free(e);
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
