// Everything that depends on the host: path separators, PATH splitting, the
// console's character set and key wait, text-mode reading of tables, the
// lookup of names that differ in case, and safe replacement of the output.
// A port to another host replaces platform_posix.cpp only.
#pragma once
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sqrp::platform {

// Makes sure standard input, output and error are open (on /dev/null when
// the caller closed them), so no file the program opens takes their place.
void open_standard_streams();

// A byte that separates directory components in a file name.
bool is_separator(char c);
// The separator the program puts between a directory and a name.
char directory_separator();
// The separator between the pieces of PATH.
char path_list_separator();

std::optional<std::string> environment(const char* name);

// The name under which `path` exists: the name itself when it exists, else
// the first entry of its directory (in byte order) that equals it ignoring
// ASCII case, else `path` unchanged.
std::string existing_name(const std::string& path);

// Opens a song for binary reading, by its exact name or one differing in case.
std::FILE* open_binary_input(const std::string& path);

// A table opened for reading as text: CR LF reads as LF, Ctrl-Z ends the file.
struct TextFile;
struct TextFileCloser { void operator()(TextFile* t) const; };
using TextFilePtr = std::unique_ptr<TextFile, TextFileCloser>;
TextFilePtr open_text_input(const std::string& path);
// Reads like fgets: at most size - 1 characters, up to and including a line
// feed; the buffer is terminated. False when nothing could be read.
bool read_text_line(TextFile& file, char* buffer, int size);

// A table read whole in text mode (CR LF reads as LF, Ctrl-Z ends it), by
// its exact name or one differing in case; at most max_chars characters.
std::optional<std::string> read_text_file(const std::string& path, std::size_t max_chars);

// What a path names, following symbolic links.
enum class PathKind { missing, regular, directory, other };
PathKind path_kind(const std::string& path);

// Every regular file below `dir`, recursively (symbolic links to
// directories are not followed), joined with '/', in byte order.
std::vector<std::string> list_files_recursive(const std::string& dir);
// Makes `dir` and every missing directory above it. False on failure.
bool make_directories(const std::string& dir);
// The running program's own file, when the host can tell.
std::optional<std::string> executable_path();

// Console.
bool is_terminal(std::FILE* stream);
bool locale_is_utf8();
std::string utf8_to_cp932(std::string_view text);
std::string cp932_to_utf8(std::string_view text);
// Waits for one key without echo on a terminal, first writing `prompt` there
// unless it was just shown on that terminal; otherwise consumes one byte of
// standard input and returns at once at end of input.
void wait_for_key(bool prompt_shown, std::string_view prompt);

// The output file, written to a temporary file beside its final place and
// moved there only when the conversion has succeeded.
struct OutputTarget {
  std::string final_path;   // where the finished file goes (a link's target)
  std::string temp_path;    // empty when the output is written directly
  bool direct = false;      // an existing file that is not a regular file
};
enum class OpenOutputResult { opened, failed, same_as_input, existing_song };
// Opens the output for `output_path`; refuses it when it is the file that
// `input` reads.
OpenOutputResult open_output(const std::string& output_path, std::FILE* input, OutputTarget& target,
                             std::FILE*& stream);
// Moves the finished temporary file to its place. False on failure.
bool commit_output(OutputTarget& target);
// Removes the temporary file, leaving whatever was at the final path.
void discard_output(OutputTarget& target);

}  // namespace sqrp::platform
