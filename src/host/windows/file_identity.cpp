#include "host/file_identity.h"

#include "host/windows/wide_names.h"

namespace sqrp::platform {

std::optional<std::string> real_path(const std::string& path) {
  const HANDLE h = CreateFileW(system_path(path.empty() ? "." : path).c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring name(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
  if (n >= name.size()) {
    name.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
  }
  CloseHandle(h);
  if (n == 0 || n >= name.size()) return std::nullopt;
  name.resize(n);
  // The \\?\ form the system gives, back to the usual one where it fits.
  if (name.starts_with(L"\\\\?\\UNC\\")) {
    name = L"\\\\" + name.substr(8);
  } else if (name.starts_with(L"\\\\?\\") && name.size() < MAX_PATH) {
    name = name.substr(4);
  }
  return narrow(name);
}

// The file systems of Windows (NTFS, FAT, exFAT) fold case; a folder made
// case-sensitive for Linux programs is rare enough to be taken as folding.
bool folds_case(const std::string&) { return true; }

// As NTFS compares names: every letter in upper case, beyond ASCII too.
std::string case_folded(std::string_view name) {
  std::wstring wide = widen(name);
  if (wide.empty()) return std::string();
  std::wstring upper(wide.size(), L'\0');
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), static_cast<int>(wide.size()),
                              upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
  return n > 0 ? narrow(std::wstring_view(upper.data(), static_cast<std::size_t>(n))) : narrow(wide);
}

}  // namespace sqrp::platform
