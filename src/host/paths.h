// Names of files and folders on this host: separators, what a name is,
// the environment, folders made, the program's own file.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sqrp::platform {

// A byte that separates directory components in a file name: the slash and,
// as on the DOS machines, the backslash and the colon.
bool is_separator(char c);
// Where the file-name part of `name` begins: just after its last separator,
// or 0. A backslash that is the second byte of a Shift-JIS (code page 932)
// character, as in 表 (95 5C), is no separator; see the definition.
std::size_t file_name_start(std::string_view name);
// True when `name` ends in a separator (by the rule of file_name_start).
bool ends_in_separator(std::string_view name);
// The separator the program puts between a directory and a name.
char directory_separator();
// The separator between the pieces of PATH.
char path_list_separator();

std::optional<std::string> environment(const char* name);

// What a name refers to, following symbolic links; a dangling link is missing.
enum class PathKind { missing, regular, directory, other };
PathKind path_kind(const std::string& path);
// A file's modification time in nanoseconds since the epoch, through links;
// none when it cannot be read.
std::optional<long long> modification_time(const std::string& path);
// Both from one look at the file: its kind, and its modification time
// (none unless the file exists).
struct FileFacts {
  PathKind kind = PathKind::missing;
  std::optional<long long> modified;
};
FileFacts file_facts(const std::string& path);

// Looks at many files of a few folders, each by its name in its folder held
// open (one look-up of the name, not of the folder's whole path), the last
// folder looked in kept open for the next look. Answers as file_facts and
// begins_like_a_song do for the whole name. One per thread: not shared.
class FolderLooks {
 public:
  FolderLooks() = default;
  ~FolderLooks();
  FolderLooks(const FolderLooks&) = delete;
  FolderLooks& operator=(const FolderLooks&) = delete;
  FileFacts facts(const std::string& path);
  bool begins_like_a_song(const std::string& path);

 private:
  // The descriptor of `path`'s folder (held from now on) and, in `name`,
  // where its name begins; -1 where it cannot be opened.
  int folder_of(const std::string& path, std::size_t& name);
  std::string folder_;  // the folder held
  int fd_ = -1;         // POSIX: its descriptor
};

// The names in a folder when it was listed, to tell that a name was not
// among them without looking it up. One per thread: not shared.
class FolderNames {
 public:
  // Lists `folder` (a folder part ending in its separator, "" for the
  // working folder), unless it is the one listed last.
  void list(const std::string& folder);
  // True when the listing was read and holds no entry that equals `name`
  // ignoring ASCII case, and `name` is plain ASCII without a separator (a
  // name beyond ASCII may be one file with others in ways a listing does not
  // show). Where the host cannot list, never.
  bool surely_absent(std::string_view name) const;

 private:
  std::string folder_;
  bool listed_ = false;
  bool read_ = false;
  std::vector<std::string> names_;  // in lower case, sorted
};

// Whether `path` is a symbolic link that another user put in a sticky folder
// everyone may write to (/tmp), and that is not the folder owner's: the
// kernel's rule for following links there, applied to folders too.
bool is_untrusted_link(const std::string& path);
// Creates `dir` and any missing parents. True when it exists as a directory;
// false, with the link in `untrusted` when given, when a part of it is such
// a link.
bool make_directories(const std::string& dir, std::string* untrusted = nullptr);
// The program's own file, for finding data installed beside it.
std::optional<std::string> executable_path();

// `name` inside `dir`.
std::string join_path(const std::string& dir, const std::string& name);
// What a symbolic link holds; none when `path` is not one.
std::optional<std::string> read_link(const std::string& path);

}  // namespace sqrp::platform
