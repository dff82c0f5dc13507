// POSIX implementation of the host layer.
#include "driver/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace sqrp::platform {

// ---- Process-wide state ----
//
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

termios g_saved_termios;
std::atomic<bool> g_termios_saved{false};
// One key wait at a time owns the terminal and g_saved_termios.
std::mutex g_key_wait_mutex;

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

// Holds the clean-up signals off on this thread for the object's life.
class CleanupSignalsHeld {
 public:
  CleanupSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCleanupSignals) sigaddset(&set, sig);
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

mode_t creation_mask(bool single_thread = false) {
  static const mode_t mask = read_creation_mask(single_thread);
  return mask;
}

}  // namespace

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

bool is_separator(char c) { return c == '\\' || c == ':' || c == '/'; }
char directory_separator() { return '/'; }
char path_list_separator() { return ':'; }

std::optional<std::string> environment(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

PathKind path_kind(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return PathKind::missing;
  if (S_ISREG(st.st_mode)) return PathKind::regular;
  if (S_ISDIR(st.st_mode)) return PathKind::directory;
  return PathKind::other;
}

// ---- Names that differ in case ----

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// The names in `dir`, each ended by a zero byte, in the order read: one
// buffer instead of a string per entry, since a folder may hold 100,000.
std::string read_listing(const std::string& dir) {
  std::string names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string_view name = e->d_name;
      if (name != "." && name != "..") names.append(name).push_back('\0');
    }
    closedir(d);
  }
  return names;
}

}  // namespace

std::string NameLookup::existing_name(const std::string& path) {
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) == 0) return path;
  const std::size_t slash = path.rfind('/');
  const std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string_view base = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  if (base.empty()) return path;
  auto it = listings_.find(prefix);
  if (it == listings_.end()) it = listings_.emplace(prefix, read_listing(prefix.empty() ? "." : prefix)).first;
  // Among the entries equal to `base` ignoring case, the first in byte order:
  // one pass keeping the least match, whatever the order the directory gives.
  const std::string_view names = it->second;
  std::string_view found;
  for (std::size_t at = 0; at < names.size();) {
    const std::size_t end = names.find('\0', at);
    const std::string_view name = names.substr(at, end - at);
    if (equal_ignoring_ascii_case(name, base) && (found.empty() || name < found)) found = name;
    at = end + 1;
  }
  return found.empty() ? path : prefix + std::string(found);
}

std::string existing_name(const std::string& path) {
  NameLookup names;
  return names.existing_name(path);
}

// ---- Reading songs and tables ----

namespace {

// Opens for reading; a directory is not a file that can be read.
std::FILE* open_for_reading(const std::string& path, NameLookup& names) {
  std::FILE* f = std::fopen(names.existing_name(path).c_str(), "rb");
  struct stat st;
  if (f && fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

}  // namespace

std::FILE* open_binary_input(const std::string& path, NameLookup& names) { return open_for_reading(path, names); }

std::FILE* open_binary_input(const std::string& path) {
  NameLookup names;
  return open_for_reading(path, names);
}

std::optional<std::string> read_text_file(const std::string& path, std::size_t max_chars, NameLookup& names) {
  std::FILE* f = open_for_reading(path, names);
  if (!f) return std::nullopt;
  std::string text;
  bool carriage_return = false;  // a CR whose next byte decides what it is
  bool ended = false;
  char block[16384];
  while (!ended && text.size() < max_chars) {
    // Each byte gives at most one character, so a file that never ends (a
    // device) is read no further than needed.
    const std::size_t want = std::min(sizeof block, max_chars - text.size() + 1);
    const std::size_t n = std::fread(block, 1, want, f);
    if (n == 0) break;
    for (std::size_t i = 0; i < n && text.size() < max_chars; ++i) {
      const char c = block[i];
      if (carriage_return) {
        carriage_return = false;
        if (c == '\n') {
          text += '\n';
          continue;
        }
        text += '\r';
        if (text.size() == max_chars) break;
      }
      if (c == '\x1A') {
        ended = true;
        break;
      }
      if (c == '\r')
        carriage_return = true;
      else
        text += c;
    }
  }
  if (carriage_return && text.size() < max_chars) text += '\r';
  std::fclose(f);
  return text;
}

std::optional<std::string> read_text_file(const std::string& path, std::size_t max_chars) {
  NameLookup names;
  return read_text_file(path, max_chars, names);
}

// ---- Batch runs ----

namespace {

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::optional<std::string> read_link(const std::string& path) {
  std::vector<char> buf(256);
  for (;;) {
    const ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
    if (buf.size() >= (1u << 20)) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

FileWalk::FileWalk(const std::string& dir) { enter(dir); }

void FileWalk::enter(std::string path) {
  Level level;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      bool directory = false, file = false;
      const unsigned char type = e->d_type;
      if (type == DT_DIR) {
        directory = true;
      } else if (type == DT_REG) {
        file = true;
      } else {
        // A link, or a file system that does not say: ask, following only
        // links to regular files.
        const std::string full = join_path(path, name);
        struct stat st;
        if (lstat(full.c_str(), &st) != 0) continue;
        directory = S_ISDIR(st.st_mode);
        file = S_ISREG(st.st_mode) || (S_ISLNK(st.st_mode) && stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode));
      }
      if (directory || file) level.entries.emplace_back(std::move(name), directory);
    }
    closedir(d);
  }
  // In byte order of the paths they stand for: a directory's files follow
  // its name and a separator ("b.txt" before "b/x", "b/x" before "b0").
  std::sort(level.entries.begin(), level.entries.end(), [](const auto& a, const auto& b) {
    const std::string_view x = a.first, y = b.first;
    const std::size_t n = std::min(x.size(), y.size());
    if (const int c = x.substr(0, n).compare(y.substr(0, n)); c != 0) return c < 0;
    if (x.size() == y.size()) return a.second < b.second;
    // One name begins the other: the shorter continues with '/' when it is a directory.
    const bool x_shorter = x.size() < y.size();
    const unsigned char next_long = static_cast<unsigned char>(x_shorter ? y[n] : x[n]);
    const unsigned char next_short = (x_shorter ? a.second : b.second) ? '/' : 0;
    return x_shorter ? next_short < next_long : next_long < next_short;
  });
  level.path = std::move(path);
  levels_.push_back(std::move(level));
}

std::optional<std::string> FileWalk::next() {
  while (!levels_.empty()) {
    Level& top = levels_.back();
    if (top.at == top.entries.size()) {
      levels_.pop_back();
      continue;
    }
    auto& [name, directory] = top.entries[top.at++];
    std::string path = join_path(top.path, name);
    if (!directory) return path;
    enter(std::move(path));  // top is not used after this: the vector may move
  }
  return std::nullopt;
}

void prepare_memory(void* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto from = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
  const auto to = (reinterpret_cast<std::uintptr_t>(data) + size) / page * page;
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

std::thread start_thread_elsewhere(std::function<void()> body) {
  cpu_set_t allowed;
  const bool choose = sched_getaffinity(0, sizeof allowed, &allowed) == 0;
  const int here = sched_getcpu();
  auto placed = std::make_shared<std::atomic<bool>>(false);
  std::thread t([body = std::move(body), placed, allowed, choose] {
    placed->wait(false);
    if (choose) pthread_setaffinity_np(pthread_self(), sizeof allowed, &allowed);
    body();
  });
  const auto cpu = static_cast<std::size_t>(here);
  if (choose && here >= 0 && cpu < CPU_SETSIZE && CPU_ISSET(cpu, &allowed) && CPU_COUNT(&allowed) > 1) {
    cpu_set_t others = allowed;
    CPU_CLR(cpu, &others);
    pthread_setaffinity_np(t.native_handle(), sizeof others, &others);
  }
  placed->store(true);
  placed->notify_one();
  return t;
}

void keep_freed_memory() {
#ifdef M_TRIM_THRESHOLD
  mallopt(M_TRIM_THRESHOLD, 64 << 20);  // glibc: trim a thread's heap only past 64 MiB of free memory
#endif
}

bool make_directories(const std::string& dir) {
  if (dir.empty()) return false;
  // Each leading part in turn; a part that exists (or cannot be made) is
  // left to the final check.
  for (std::size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1))
    if (dir[slash - 1] != '/') mkdir(dir.substr(0, slash).c_str(), 0777);
  mkdir(dir.c_str(), 0777);
  return path_kind(dir) == PathKind::directory;
}

std::optional<std::string> executable_path() { return read_link("/proc/self/exe"); }

// ---- Console ----

bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

bool names_standard_output(const std::string& path) {
  struct stat named, out;
  return !path.empty() && stat(path.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
         named.st_dev == out.st_dev && named.st_ino == out.st_ino;
}

bool locale_is_utf8() {
  // The character set the user's locale names, read from the environment as
  // the C library would choose the locale (LC_ALL, then LC_CTYPE, then LANG):
  // a statically linked program cannot load the locale itself, and asking
  // would need setlocale, which changes the locale under every other thread.
  static const bool utf8 = [] {
    const char* name = nullptr;
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* v = std::getenv(var);
      if (v && *v) {
        name = v;
        break;
      }
    }
    if (!name) return false;
    const char* dot = std::strchr(name, '.');
    if (!dot) return false;
    std::string codeset(dot + 1, std::strcspn(dot + 1, "@"));
    for (char& c : codeset) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return codeset == "utf-8" || codeset == "utf8";
  }();
  return utf8;
}

struct Transcoder::Converters {
  struct Direction {
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    bool tried = false;
  };
  Direction to_cp932, to_utf8;
  Converters() = default;
  Converters(const Converters&) = delete;
  Converters& operator=(const Converters&) = delete;
  ~Converters() {
    for (Direction* d : {&to_cp932, &to_utf8})
      if (d->cd != reinterpret_cast<iconv_t>(-1)) iconv_close(d->cd);
  }
};

namespace {

// Converts with iconv; a byte that cannot be converted becomes `bad`.
std::string convert(iconv_t cd, std::string_view text, std::string_view bad) {
  std::string out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char buf[1024];
  while (in_left > 0) {
    char* o = buf;
    std::size_t o_left = sizeof buf;
    std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buf, static_cast<std::size_t>(o - buf));
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      out.append(bad);
      ++in;
      --in_left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

}  // namespace

Transcoder::Transcoder() = default;
Transcoder::~Transcoder() = default;
Transcoder::Transcoder(Transcoder&&) noexcept = default;
Transcoder& Transcoder::operator=(Transcoder&&) noexcept = default;

std::string Transcoder::utf8_to_cp932(std::string_view text) {
  if (text.empty()) return {};
  if (!converters_) converters_ = std::make_unique<Converters>();
  auto& d = converters_->to_cp932;
  if (!d.tried) {
    d.tried = true;
    d.cd = iconv_open("CP932", "UTF-8");
  }
  if (d.cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  return convert(d.cd, text, "?");
}

std::string Transcoder::cp932_to_utf8(std::string_view text) {
  if (text.empty()) return {};
  if (!converters_) converters_ = std::make_unique<Converters>();
  auto& d = converters_->to_utf8;
  if (!d.tried) {
    d.tried = true;
    d.cd = iconv_open("UTF-8", "CP932");
  }
  if (d.cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  return convert(d.cd, text, "\xEF\xBF\xBD");
}

std::string utf8_to_cp932(std::string_view text) { return Transcoder().utf8_to_cp932(text); }
std::string cp932_to_utf8(std::string_view text) { return Transcoder().cp932_to_utf8(text); }

namespace {

// A key's further bytes (ESC [ A for an arrow key) come within a few
// milliseconds of its first one.
constexpr int kKeyRestMilliseconds = 30;
constexpr int kKeyRestMaxBytes = 32;

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool same_file(int a, int b) {
  struct stat sa, sb;
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

// Writes to the terminal that standard input reads.
void write_to_input_terminal(std::string_view text) {
  if (text.empty()) return;
  const int flags = fcntl(STDIN_FILENO, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) == O_RDWR) {
    write_all(STDIN_FILENO, text.data(), text.size());
    return;
  }
  int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0 && !same_file(tty, STDIN_FILENO)) {
    close(tty);
    tty = -1;
  }
  if (tty < 0) {
    // Not the controlling terminal: the device by its name.
    char name[256];
    if (ttyname_r(STDIN_FILENO, name, sizeof name) == 0) tty = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  if (tty < 0) return;
  write_all(tty, text.data(), text.size());
  close(tty);
}

bool read_byte(int fd) {
  unsigned char c;
  ssize_t r;
  do r = read(fd, &c, 1); while (r < 0 && errno == EINTR);
  return r == 1;
}

// Takes whatever follows the first byte of a key without waiting for more.
void read_rest_of_key(int fd) {
  int taken = 0;
  for (int polls = 0; taken < kKeyRestMaxBytes && polls < kKeyRestMaxBytes; ++polls) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, kKeyRestMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p.revents & POLLIN) == 0) return;
    unsigned char rest[kKeyRestMaxBytes];
    const ssize_t n = read(fd, rest, static_cast<std::size_t>(kKeyRestMaxBytes - taken));
    if (n <= 0) return;
    taken += static_cast<int>(n);
  }
}

}  // namespace

// Standard input is the process's own: once it has ended, every later key
// wait returns at once, without asking the system again.
std::atomic<bool> g_input_ended{false};

bool input_ended() { return g_input_ended.load(); }

bool input_is_terminal() {
  static const bool terminal = isatty(STDIN_FILENO) == 1;
  return terminal;
}

void wait_for_key(bool prompt_shown, std::string_view prompt) {
  if (input_is_terminal()) {
    std::lock_guard<std::mutex> lock(g_key_wait_mutex);
    termios t;
    if (tcgetattr(STDIN_FILENO, &t) == 0) {
      if (!prompt_shown || !same_file(STDIN_FILENO, STDOUT_FILENO)) write_to_input_terminal(prompt);
      install_cleanup_handlers();
      g_saved_termios = t;
      g_termios_saved.store(true);
      t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      t.c_cc[VMIN] = 1;
      t.c_cc[VTIME] = 0;
      tcsetattr(STDIN_FILENO, TCSANOW, &t);
      if (read_byte(STDIN_FILENO)) read_rest_of_key(STDIN_FILENO);
      tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
      g_termios_saved.store(false);
      return;
    }
  }
  if (g_input_ended.load()) return;
  if (!read_byte(STDIN_FILENO)) g_input_ended.store(true);
}

bool same_stream_file(std::FILE* a, std::FILE* b) {
  const int fa = fileno(a), fb = fileno(b);
  if (!same_file(fa, fb)) return false;
  // Two streams into a device that keeps nothing, such as /dev/null, show
  // nowhere together.
  struct stat st;
  return isatty(fa) == 1 || fstat(fa, &st) != 0 || !S_ISCHR(st.st_mode);
}

// ---- The output file ----

namespace {

constexpr int kMaxSymbolicLinks = 40;

std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file that writing to `path` reaches: the end of a chain of symbolic
// links, each relative one taken from the directory of its link. None for a
// chain longer than the system would follow (a loop).
std::optional<std::string> link_target(const std::string& path) {
  std::string current = path;
  for (int links = 0; links <= kMaxSymbolicLinks; ++links) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::optional<std::string> target = read_link(current);
    if (!target || target->empty()) return std::nullopt;
    if ((*target)[0] == '/') {
      current = *target;
    } else {
      const std::string dir = directory_of(current);
      current = (dir == "/" ? "/" : dir + "/") + *target;
    }
  }
  return std::nullopt;
}

// A song of the sequencer begins with these bytes; one is never overwritten.
bool begins_like_a_song(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[3];
  std::size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  return got == sizeof head && std::memcmp(head, "SEQ", 3) == 0;
}

// A device, FIFO or terminal cannot be sought in, and the writer rewrites
// headers: the file is built where it can be, and copied at the end.
OpenOutputResult open_anonymous(OutputTarget& target, std::FILE*& stream) {
  std::FILE* f = std::tmpfile();
  if (!f) return OpenOutputResult::failed;
  // The caller closes the stream before committing; this keeps the file.
  const int keep = fcntl(fileno(f), F_DUPFD_CLOEXEC, 0);
  if (keep < 0) {
    std::fclose(f);
    return OpenOutputResult::failed;
  }
  target.direct = true;
  target.anonymous_fd = keep;
  stream = f;
  return OpenOutputResult::opened;
}

bool copy_to_target(int from, const std::string& path) {
  const int to = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (to < 0) return false;
  struct stat st;
  // Became a regular file since it was opened: not this path's to overwrite.
  if (fstat(to, &st) != 0 || S_ISREG(st.st_mode)) {
    close(to);
    return false;
  }
  bool ok = true;
  {
    BrokenPipeAsError pipe_errors;
    std::vector<char> block(1 << 16);
    off_t position = 0;
    for (;;) {
      const ssize_t n = pread(from, block.data(), block.size(), position);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      position += n;
      if (!write_all(to, block.data(), static_cast<std::size_t>(n))) {
        ok = false;
        break;
      }
    }
  }
  if (close(to) != 0 && errno != EINTR) ok = false;
  return ok;
}

}  // namespace

OutputTarget::~OutputTarget() { discard_output(*this); }

OutputTarget::OutputTarget(OutputTarget&& other) noexcept
    : final_path(std::move(other.final_path)),
      temp_path(std::exchange(other.temp_path, std::string())),
      direct(std::exchange(other.direct, false)),
      anonymous_fd(std::exchange(other.anonymous_fd, -1)),
      cleanup_slot(std::exchange(other.cleanup_slot, -1)) {}

OutputTarget& OutputTarget::operator=(OutputTarget&& other) noexcept {
  if (this != &other) {
    discard_output(*this);
    final_path = std::move(other.final_path);
    temp_path = std::exchange(other.temp_path, std::string());
    direct = std::exchange(other.direct, false);
    anonymous_fd = std::exchange(other.anonymous_fd, -1);
    cleanup_slot = std::exchange(other.cleanup_slot, -1);
  }
  return *this;
}

OpenOutputResult open_output(const std::string& output_path, std::FILE* input, OutputTarget& target,
                             std::FILE*& stream) {
  stream = nullptr;
  target = OutputTarget{};
  install_cleanup_handlers();
  struct stat out_st;
  const bool exists = stat(output_path.c_str(), &out_st) == 0;
  if (exists && !S_ISREG(out_st.st_mode)) {
    // Opened by its own name: the system follows links such as /dev/stdout
    // that do not name their file.
    target.final_path = output_path;
  } else {
    // A file replaced by renaming, or created: the name at the chain's end.
    std::optional<std::string> final_path = link_target(output_path);
    if (!final_path) return OpenOutputResult::failed;
    target.final_path = std::move(*final_path);
    struct stat end_st;
    if (exists && (stat(target.final_path.c_str(), &end_st) != 0 || end_st.st_dev != out_st.st_dev ||
                   end_st.st_ino != out_st.st_ino))
      return OpenOutputResult::failed;
  }
  struct stat in_st;
  if (exists && input && fstat(fileno(input), &in_st) == 0 && in_st.st_dev == out_st.st_dev &&
      in_st.st_ino == out_st.st_ino)
    return OpenOutputResult::same_as_input;
  if (exists && S_ISDIR(out_st.st_mode)) return OpenOutputResult::failed;
  if (exists && S_ISREG(out_st.st_mode) && begins_like_a_song(target.final_path))
    return OpenOutputResult::existing_song;
  // A file the user may not write stays as it is, as opening it would fail.
  if (exists && access(target.final_path.c_str(), W_OK) != 0) return OpenOutputResult::failed;
  if (exists && !S_ISREG(out_st.st_mode)) return open_anonymous(target, stream);

  // A name the file system cannot hold would only fail at the final rename.
  const std::string dir = directory_of(target.final_path);
  const std::size_t slash = target.final_path.rfind('/');
  const std::size_t base_length = target.final_path.size() - (slash == std::string::npos ? 0 : slash + 1);
  // Every file system holds names of _POSIX_NAME_MAX bytes: only a longer
  // one needs asking.
  if (base_length == 0) return OpenOutputResult::failed;
  if (base_length > _POSIX_NAME_MAX) {
    const long name_max = pathconf(dir.c_str(), _PC_NAME_MAX);
    if (name_max > 0 && base_length > static_cast<std::size_t>(name_max)) return OpenOutputResult::failed;
  }
  std::string temp = (dir == "/" ? "" : dir) + "/.sqrp-XXXXXX";
  const int fd = create_registered_temp(temp, target.cleanup_slot);
  if (fd < 0) return OpenOutputResult::failed;
  target.temp_path = temp;
  // A replaced file keeps its mode; a new one gets what creating it would give.
  const mode_t mode = exists ? (out_st.st_mode & 07777) : (0666 & ~creation_mask());
  fchmod(fd, mode);
  stream = fdopen(fd, "wb");
  if (!stream) {
    close(fd);
    discard_output(target);
    return OpenOutputResult::failed;
  }
  return OpenOutputResult::opened;
}

bool write_at(std::FILE* stream, std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
  const int fd = fileno(stream);
  for (std::size_t done = 0; done < size;) {
    if (offset + done > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool set_file_size(std::FILE* stream, std::uint64_t size) {
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  return ftruncate(fileno(stream), static_cast<off_t>(size)) == 0;
}

bool commit_output(OutputTarget& target) {
  if (target.direct) {
    const bool ok = target.anonymous_fd >= 0 && copy_to_target(target.anonymous_fd, target.final_path);
    discard_output(target);
    return ok;
  }
  if (target.temp_path.empty()) return true;
  bool ok;
  {
    // The file is either in place or removed, whatever signal comes.
    CleanupSignalsHeld held;
    ok = std::rename(target.temp_path.c_str(), target.final_path.c_str()) == 0;
    if (!ok) unlink(target.temp_path.c_str());
    unregister_cleanup_path(target.cleanup_slot);
  }
  target.cleanup_slot = -1;
  target.temp_path.clear();
  return ok;
}

namespace {

// An open descriptor of the regular file at `path`, which keeps its blocks
// while the name is given to another file; -1 when there is none.
int hold_replaced_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Closes the descriptors handed to it, in turn, on a thread of its own, from
// the moment each is handed over.
class Releaser {
 public:
  Releaser() : thread_([this] { run(); }) {}
  Releaser(const Releaser&) = delete;
  Releaser& operator=(const Releaser&) = delete;
  ~Releaser() {
    {
      std::lock_guard lock(m_);
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  void hand(int fd) {
    {
      std::lock_guard lock(m_);
      fds_.push_back(fd);
    }
    cv_.notify_one();
  }

 private:
  void run() {
    std::unique_lock lock(m_);
    for (;;) {
      cv_.wait(lock, [this] { return !fds_.empty() || done_; });
      if (fds_.empty()) return;
      const int fd = fds_.front();
      fds_.erase(fds_.begin());
      lock.unlock();
      close(fd);
      lock.lock();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::vector<int> fds_;
  bool done_ = false;
  std::thread thread_;  // last: started once the rest is ready
};

}  // namespace

bool commit_outputs(std::span<OutputTarget* const> targets, bool release_together) {
  // The thread starts once a file to replace is found, before that file is
  // committed, so that it is running when the old file is handed over.
  // Holding a replaced file only pays when another thread lets it go; the
  // last one goes as it is replaced.
  std::optional<Releaser> releaser;
  bool may_release = release_together;
  bool ok = true;
  for (std::size_t i = 0; i < targets.size() && ok; ++i) {
    OutputTarget& t = *targets[i];
    const bool held = may_release && i + 1 < targets.size() && !t.direct && !t.temp_path.empty();
    const int fd = held ? hold_replaced_file(t.final_path) : -1;
    if (fd >= 0 && !releaser) {
      try {
        releaser.emplace();
      } catch (const std::system_error&) {
        may_release = false;  // no thread to be had: every old file goes as it is replaced
      }
    }
    ok = commit_output(t);
    if (fd < 0) continue;
    if (releaser) releaser->hand(fd);
    else close(fd);
  }
  return ok;
}

void discard_output(OutputTarget& target) {
  if (target.anonymous_fd >= 0) close(target.anonymous_fd);
  target.anonymous_fd = -1;
  if (!target.temp_path.empty()) unlink(target.temp_path.c_str());
  target.temp_path.clear();
  unregister_cleanup_path(target.cleanup_slot);
  target.cleanup_slot = -1;
}

bool is_existing_song(const std::string& path) {
  return path_kind(path) == PathKind::regular && begins_like_a_song(path);
}

}  // namespace sqrp::platform
