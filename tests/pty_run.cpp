/*
 * Starts a program on a fresh pseudo-terminal, then lets a test type at it, watch its output and
 * learn how it ended. The constructor sets the terminal modes and forks; from then on the test
 * polls. wait_for alternates pump, which moves bytes from the master side into terminal_, with
 * reap, which records the exit in exited_ and status_. The slave side stays open in the test, so
 * modes the program changes can be read there.
 */
#include "pty_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace test {

PtyRun::PtyRun(const PtyOptions& options) : out_path_(io_ / "stdout"), err_path_(io_ / "stderr") {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("no pty");
  char name[256];
  if (ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("no pty name");
  const std::string slave_name = name;
  slave_ = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  if (slave_ < 0) throw std::runtime_error("no pty slave");
  // Output bytes pass unchanged (no LF to CR LF); input as on a login
  // terminal: line editing and echo on.
  termios t;
  tcgetattr(slave_, &t);
  t.c_oflag &= static_cast<tcflag_t>(~OPOST);
  t.c_lflag |= ECHO | ICANON;
  tcsetattr(slave_, TCSANOW, &t);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

  std::vector<std::string> words = {SQRP_BINARY};
  if (options.through_runner) {
    words = runner_words();
    words.push_back(sqrp_binary());
  }
  words.insert(words.end(), options.args.begin(), options.args.end());
  // Pending stdio output is written before the fork, so the child starts with no copy of it that
  // could come out twice.
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setsid();
    // open takes the lowest free descriptor, so freeing 0 makes the terminal standard input; the
    // check below relies on that.
    close(0);
    // Opened first by the session leader: the controlling terminal.
    if (open(slave_name.c_str(), options.stdin_read_write ? O_RDWR : O_RDONLY) != 0) _exit(126);
    const int out = options.stdout_on_terminal ? open(slave_name.c_str(), O_WRONLY)
                                               : open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    for (int fd : {out, err, slave_, master_})
      if (fd > 2) close(fd);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    apply_environment(options.env);
    std::vector<char*> argv;
    for (auto& s : words) argv.push_back(s.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
}

PtyRun::~PtyRun() {
  // A child already reaped must not be signalled, as its pid may belong to another process by now.
  if (!exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(master_);
  close(slave_);
}

bool PtyRun::wait_for(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    pump(10);
    if (done()) return true;
    // Output can arrive between the last pump and the exit, so one more pump runs and the
    // condition is asked a final time.
    if (reap()) {
      pump(0);
      return done();
    }
  }
  return false;
}

bool PtyRun::wait_for_exit() {
  const bool ok = wait_for([this] { return exited_; });
  pump(0);
  return ok;
}

bool PtyRun::wait_until_waiting() {
  return wait_for([this] {
    termios t;
    return tcgetattr(slave_, &t) == 0 && (t.c_lflag & ECHO) == 0;
  });
}

bool PtyRun::running() { return !reap(); }

bool PtyRun::echo_on() const {
  termios t;
  return tcgetattr(slave_, &t) == 0 && (t.c_lflag & ECHO) != 0;
}

void PtyRun::type(const std::string& keys) {
  ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

void PtyRun::signal(int sig) { kill(pid_, sig); }

std::string PtyRun::unread_input() {
  termios t;
  tcgetattr(slave_, &t);
  // In canonical mode read hands over only finished lines. With ICANON off and VMIN and VTIME at
  // 0, it also returns a partial line, and 0 at once when nothing is left, which ends the loop.
  // The terminal keeps these settings.
  t.c_lflag &= static_cast<tcflag_t>(~ICANON);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  tcsetattr(slave_, TCSANOW, &t);
  std::string got;
  char buf[64];
  ssize_t n;
  while ((n = read(slave_, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  return got;
}

const std::string& PtyRun::terminal() {
  pump(0);
  return terminal_;
}

void PtyRun::pump(int timeout_ms) {
  pollfd p{master_, POLLIN, 0};
  while (poll(&p, 1, timeout_ms) > 0 && (p.revents & POLLIN)) {
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) break;
    terminal_.append(buf, static_cast<std::size_t>(n));
    // Only the first poll waits; later rounds just drain what is ready.
    timeout_ms = 0;
  }
}

bool PtyRun::reap() {
  if (exited_) return true;
  int st = 0;
  if (waitpid(pid_, &st, WNOHANG) == pid_) {
    exited_ = true;
    // An exit with 1 gives 1, a death by SIGKILL gives -9.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
  }
  return exited_;
}

}  // namespace test
