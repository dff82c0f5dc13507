#include "host/signals.h"

#include <fcntl.h>
#include <io.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "host/windows/process_state.h"

namespace sqrp::platform {

// The system runs a console control handler on a thread of its own while
// the program's threads go on: the handler and every change of the
// registered files take one lock, so a file is never removed half-way
// through being put in place, and the program ends with the lock held.
namespace {

constexpr std::size_t kCleanupSlots = 256;
// The numbers of SIGINT and SIGTERM, which the batch reports as on POSIX.
constexpr int kInterrupt = 2, kTerminate = 15;

struct CleanupState {
  std::recursive_mutex lock;
  std::array<std::wstring, kCleanupSlots> paths;
  std::array<bool, kCleanupSlots> used{};
  std::atomic<int> stop{0};
  std::atomic<bool> stop_mode{false};
  std::atomic<bool> installed{false};
};
CleanupState& state() {
  static CleanupState s;
  return s;
}

[[noreturn]] void remove_registered_files_and_end(DWORD status) {
  CleanupState& s = state();
  s.lock.lock();  // kept: nothing is put in place after this
  for (std::size_t i = 0; i < kCleanupSlots; ++i)
    if (s.used[i]) DeleteFileW(s.paths[i].c_str());
  ExitProcess(status);
}

BOOL WINAPI on_control(DWORD event) {
  CleanupState& s = state();
  const int sig = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? kInterrupt : kTerminate;
  if (s.stop_mode.load() && s.stop.load() == 0 && sig == kInterrupt) {
    s.stop.store(sig);
    return TRUE;  // the batch finishes what it is writing, then ends
  }
  remove_registered_files_and_end(STATUS_CONTROL_C_EXIT);
}

int reserve_slot(std::wstring path) {
  CleanupState& s = state();
  std::lock_guard<std::recursive_mutex> held(s.lock);
  for (std::size_t i = 0; i < kCleanupSlots; ++i) {
    if (s.used[i]) continue;
    s.paths[i] = std::move(path);
    s.used[i] = true;
    return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

void install_cleanup_handlers() {
  if (!state().installed.exchange(true)) SetConsoleCtrlHandler(on_control, TRUE);
}

void install_stop_request_handlers() {
  state().stop_mode.store(true);
  install_cleanup_handlers();
}

int stop_requested() { return state().stop.load(); }

int register_cleanup_path(const std::string& path) {
  install_cleanup_handlers();
  return reserve_slot(system_path(path));
}

void unregister_cleanup_path(int slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= kCleanupSlots) return;
  CleanupState& s = state();
  std::lock_guard<std::recursive_mutex> held(s.lock);
  s.used[static_cast<std::size_t>(slot)] = false;
  s.paths[static_cast<std::size_t>(slot)].clear();
}

HANDLE create_registered_temp(const std::string& dir, std::string& name, int& slot, int& error) {
  install_cleanup_handlers();
  static std::atomic<unsigned long long> counter{0};
  CleanupHeld held;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned long long seed = GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                              (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
    std::string letters = ".sqrp-";
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      letters.push_back("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"[(seed >> 33) % 52]);
    }
    const std::string path = dir + letters;
    const std::wstring wide = system_path(path);
    const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                 nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
      error = last_error_number();
      return h;
    }
    slot = reserve_slot(wide);
    if (slot < 0) {
      CloseHandle(h);
      DeleteFileW(wide.c_str());
      error = EMFILE;
      return INVALID_HANDLE_VALUE;
    }
    name = letters;
    return h;
  }
  error = EEXIST;
  return INVALID_HANDLE_VALUE;
}

CleanupHeld::CleanupHeld() { state().lock.lock(); }
CleanupHeld::~CleanupHeld() { state().lock.unlock(); }

CleanupSignalsDeferred::CleanupSignalsDeferred() { state().lock.lock(); }
CleanupSignalsDeferred::~CleanupSignalsDeferred() { state().lock.unlock(); }

void open_standard_streams() {
  // Standard streams carry bytes: no CR added before LF, no Ctrl-Z ending input.
  for (std::FILE* f : {stdin, stdout, stderr}) {
    if (_fileno(f) < 0 || _get_osfhandle(_fileno(f)) < 0) {
      if (f == stdin)
        std::freopen("NUL", "rb", f);
      else
        std::freopen("NUL", "wb", f);
    }
    if (_fileno(f) >= 0) _setmode(_fileno(f), _O_BINARY);
  }
  // Colour sequences are understood by the console only when asked for.
  for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE h = GetStdHandle(which);
    DWORD mode = 0;
    if (h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode))
      SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

}  // namespace sqrp::platform
