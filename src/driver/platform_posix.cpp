// POSIX implementation of the host layer.
#include "driver/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

namespace sqrp::platform {

void open_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int n = open("/dev/null", O_RDWR);
      if (n >= 0 && n != fd) close(n);  // not the lowest free descriptor: give up
    }
}

bool is_separator(char c) { return c == '\\' || c == ':' || c == '/'; }
char directory_separator() { return '/'; }
char path_list_separator() { return ':'; }

std::optional<std::string> environment(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

namespace {

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string existing_name(const std::string& path) {
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) == 0) return path;
  std::size_t slash = path.rfind('/');
  std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return path;
  DIR* dir = opendir(prefix.empty() ? "." : prefix.c_str());
  if (!dir) return path;
  std::optional<std::string> best;
  while (dirent* e = readdir(dir)) {
    std::string_view name = e->d_name;
    if (ascii_iequal(name, base) && (!best || name < *best)) best = std::string(name);
  }
  closedir(dir);
  return best ? prefix + *best : path;
}

namespace {
// Opens for reading; a directory is not a file that can be read.
std::FILE* open_for_reading(const std::string& path) {
  std::FILE* f = std::fopen(existing_name(path).c_str(), "rb");
  struct stat st;
  if (f && fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}
}  // namespace

std::FILE* open_binary_input(const std::string& path) { return open_for_reading(path); }

// Text mode as DOS wrote tables: CR LF is one line break, Ctrl-Z ends the file.
struct TextFile {
  std::FILE* file = nullptr;
  bool ended = false;
};

void TextFileCloser::operator()(TextFile* t) const {
  if (t->file) std::fclose(t->file);
  delete t;
}

TextFilePtr open_text_input(const std::string& path) {
  std::FILE* f = open_for_reading(path);
  if (!f) return nullptr;
  return TextFilePtr(new TextFile{f, false});
}

namespace {
int text_getc(TextFile& t) {
  if (t.ended) return EOF;
  int c = std::getc(t.file);
  if (c == EOF || c == 0x1A) {
    t.ended = true;
    return EOF;
  }
  if (c == '\r') {
    int d = std::getc(t.file);
    if (d == '\n') return '\n';
    if (d != EOF) std::ungetc(d, t.file);
  }
  return c;
}
}  // namespace

bool read_text_line(TextFile& file, char* buffer, int size) {
  int n = 0;
  while (n < size - 1) {
    int c = text_getc(file);
    if (c == EOF) break;
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = '\0';
  return n > 0;
}

std::optional<std::string> read_text_file(const std::string& path, std::size_t max_chars) {
  TextFilePtr f = open_text_input(path);
  if (!f) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (text.size() < max_chars) {
    std::size_t room = std::min(sizeof buffer, max_chars - text.size() + 1);
    if (!read_text_line(*f, buffer, static_cast<int>(room))) break;
    text += buffer;
  }
  if (text.size() > max_chars) text.resize(max_chars);
  return text;
}

PathKind path_kind(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return PathKind::missing;
  if (S_ISREG(st.st_mode)) return PathKind::regular;
  if (S_ISDIR(st.st_mode)) return PathKind::directory;
  return PathKind::other;
}

namespace {
void list_into(const std::string& dir, std::vector<std::string>& out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  for (const std::string& n : names) {
    const std::string path = dir.empty() || dir.back() == '/' ? dir + n : dir + "/" + n;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      list_into(path, out);
    else if (S_ISREG(st.st_mode) || (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)))
      out.push_back(path);
  }
}
}  // namespace

std::vector<std::string> list_files_recursive(const std::string& dir) {
  std::vector<std::string> out;
  list_into(dir, out);
  std::sort(out.begin(), out.end());
  return out;
}

bool make_directories(const std::string& dir) {
  if (dir.empty()) return true;
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::size_t slash = dir.find_last_of('/', dir.size() > 1 ? dir.size() - 2 : 0);
  if (slash != std::string::npos && slash > 0 && !make_directories(dir.substr(0, slash))) return false;
  return mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST;
}

std::optional<std::string> executable_path() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

bool locale_is_utf8() {
  static const bool utf8 = [] {
    const char* old = std::setlocale(LC_CTYPE, nullptr);
    std::string saved = old ? old : "C";
    bool result = false;
    if (std::setlocale(LC_CTYPE, "")) {
      const char* cs = nl_langinfo(CODESET);
      result = cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    return result;
  }();
  return utf8;
}

namespace {

// Converts with iconv; a byte that cannot be converted becomes `bad`.
std::string convert(const char* to, const char* from, std::string_view text, std::string_view bad) {
  std::string out;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  std::vector<char> buf(text.size() * 4 + 16);
  while (in_left > 0) {
    char* o = buf.data();
    std::size_t o_left = buf.size();
    std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buf.data(), static_cast<std::size_t>(o - buf.data()));
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      out.append(bad);
      ++in;
      --in_left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string utf8_to_cp932(std::string_view text) { return convert("CP932", "UTF-8", text, "?"); }
std::string cp932_to_utf8(std::string_view text) { return convert("UTF-8", "CP932", text, "\xEF\xBF\xBD"); }

namespace {

// State that the signal handler needs: the temporary file to remove and the
// terminal settings to restore. Plain storage, read only by the handler.
char* g_cleanup_path = nullptr;
termios g_saved_termios;
volatile std::sig_atomic_t g_termios_saved = 0;

extern "C" void cleanup_and_reraise(int sig) {
  if (g_termios_saved) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
  if (g_cleanup_path) unlink(g_cleanup_path);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void install_cleanup_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = cleanup_and_reraise;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction old;
    // A signal the caller ignores (nohup, background jobs) stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
  // A file-size limit makes writes fail instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
}

void set_cleanup_path(const std::string& path) {
  char* old = g_cleanup_path;
  g_cleanup_path = nullptr;
  std::free(old);
  if (!path.empty()) {
    char* copy = static_cast<char*>(std::malloc(path.size() + 1));
    if (copy) std::memcpy(copy, path.c_str(), path.size() + 1);
    g_cleanup_path = copy;
  }
}

std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file that writing to `path` would replace: a symbolic link's target.
std::string link_target(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  if (char* real = realpath(path.c_str(), nullptr)) {
    std::string r = real;
    std::free(real);
    return r;
  }
  // A dangling link: the file it names is created.
  std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
  ssize_t n = readlink(path.c_str(), buf.data(), buf.size() - 1);
  if (n <= 0) return path;
  std::string target(buf.data(), static_cast<std::size_t>(n));
  if (target[0] == '/') return target;
  std::string dir = directory_of(path);
  return dir == "/" ? "/" + target : dir + "/" + target;
}

}  // namespace

void wait_for_key(bool prompt_shown, std::string_view prompt) {
  unsigned char c;
  if (isatty(STDIN_FILENO)) {
    if (!prompt_shown || !isatty(STDOUT_FILENO)) {
      ssize_t w = write(STDIN_FILENO, prompt.data(), prompt.size());
      (void)w;
    }
    termios t;
    if (tcgetattr(STDIN_FILENO, &t) == 0) {
      g_saved_termios = t;
      g_termios_saved = 1;
      t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      t.c_cc[VMIN] = 1;
      t.c_cc[VTIME] = 0;
      tcsetattr(STDIN_FILENO, TCSANOW, &t);
      ssize_t r;
      do r = read(STDIN_FILENO, &c, 1); while (r < 0 && errno == EINTR);
      tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
      g_termios_saved = 0;
      return;
    }
  }
  ssize_t r;
  do r = read(STDIN_FILENO, &c, 1); while (r < 0 && errno == EINTR);
}

OpenOutputResult open_output(const std::string& output_path, std::FILE* input, OutputTarget& target,
                             std::FILE*& stream) {
  stream = nullptr;
  target = OutputTarget{};
  install_cleanup_handlers();
  target.final_path = link_target(output_path);
  struct stat out_st;
  bool exists = stat(target.final_path.c_str(), &out_st) == 0;
  struct stat in_st;
  if (exists && input && fstat(fileno(input), &in_st) == 0 && in_st.st_dev == out_st.st_dev &&
      in_st.st_ino == out_st.st_ino)
    return OpenOutputResult::same_as_input;
  if (exists && S_ISREG(out_st.st_mode)) {
    char magic[3] = {};
    int fd = open(target.final_path.c_str(), O_RDONLY);
    if (fd >= 0) {
      bool song = read(fd, magic, 3) == 3 && std::memcmp(magic, "SEQ", 3) == 0;
      close(fd);
      if (song) return OpenOutputResult::existing_song;
    }
  }

  if (exists && !S_ISREG(out_st.st_mode)) {
    target.direct = true;
    stream = std::fopen(target.final_path.c_str(), "wb");
    return stream ? OpenOutputResult::opened : OpenOutputResult::failed;
  }
  // A file the user may not write stays as it is, as opening it would fail.
  if (exists && access(target.final_path.c_str(), W_OK) != 0) return OpenOutputResult::failed;
  // A name the file system cannot hold would only fail at the final rename.
  const std::string dir = directory_of(target.final_path);
  const std::size_t slash = target.final_path.rfind('/');
  const std::size_t base_length = target.final_path.size() - (slash == std::string::npos ? 0 : slash + 1);
  const long name_max = pathconf(dir.c_str(), _PC_NAME_MAX);
  if (base_length == 0 || (name_max > 0 && base_length > static_cast<std::size_t>(name_max)))
    return OpenOutputResult::failed;
  std::string temp = dir + "/.sqrp-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return OpenOutputResult::failed;
  set_cleanup_path(temp);
  target.temp_path = temp;
  // A replaced file keeps its mode; a new one gets what creating it would give.
  mode_t mode;
  if (exists) {
    mode = out_st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  stream = fdopen(fd, "wb");
  if (!stream) {
    close(fd);
    discard_output(target);
    return OpenOutputResult::failed;
  }
  return OpenOutputResult::opened;
}

bool commit_output(OutputTarget& target) {
  if (target.direct || target.temp_path.empty()) return true;
  bool ok = std::rename(target.temp_path.c_str(), target.final_path.c_str()) == 0;
  if (!ok) unlink(target.temp_path.c_str());
  target.temp_path.clear();
  set_cleanup_path("");
  return ok;
}

void discard_output(OutputTarget& target) {
  if (target.direct || target.temp_path.empty()) return;
  unlink(target.temp_path.c_str());
  target.temp_path.clear();
  set_cleanup_path("");
}

}  // namespace sqrp::platform
