#include "host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/posix/process_state.h"

namespace sqrp::platform {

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

namespace {

// A key's further bytes (ESC [ A for an arrow key) come within a few
// milliseconds of its first one.
constexpr int kKeyRestMilliseconds = 30;
constexpr int kKeyRestMaxBytes = 32;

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
    static std::mutex key_wait;  // one key wait at a time owns the terminal
    std::lock_guard<std::mutex> lock(key_wait);
    termios t;
    if (tcgetattr(STDIN_FILENO, &t) == 0) {
      if (!prompt_shown || !same_file(STDIN_FILENO, STDOUT_FILENO)) write_to_input_terminal(prompt);
      install_cleanup_handlers();
      save_terminal_settings(t);
      t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      t.c_cc[VMIN] = 1;
      t.c_cc[VTIME] = 0;
      tcsetattr(STDIN_FILENO, TCSANOW, &t);
      if (read_byte(STDIN_FILENO)) read_rest_of_key(STDIN_FILENO);
      restore_terminal_settings();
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

bool share_one_open_file(std::FILE* a, std::FILE* b) {
  const int fa = fileno(a), fb = fileno(b);
  if (fa < 0 || fb < 0 || !same_file(fa, fb) || isatty(fa) == 1) return false;
  // A descriptor made by dup (2>&1) shares its flags and its offset; a pipe
  // or socket keeps every write in order whichever descriptor made it.
  const int flags_a = fcntl(fa, F_GETFL), flags_b = fcntl(fb, F_GETFL);
  if (flags_a < 0 || flags_a != flags_b) return false;
  const off_t at_a = lseek(fa, 0, SEEK_CUR), at_b = lseek(fb, 0, SEEK_CUR);
  if (at_a < 0 || at_b < 0) return at_a < 0 && at_b < 0 && errno == ESPIPE;
  if (at_a != at_b) return false;
  // The same offset may be chance: moving one must move the other.
  if (lseek(fa, at_a + 1, SEEK_SET) < 0) return false;
  const bool shared = lseek(fb, 0, SEEK_CUR) == at_a + 1;
  lseek(fa, at_a, SEEK_SET);
  return shared;
}

void write_text(std::FILE* stream, std::string_view bytes, bool) { std::fwrite(bytes.data(), 1, bytes.size(), stream); }

}  // namespace sqrp::platform
