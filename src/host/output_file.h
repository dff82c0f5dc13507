// The output files: made without a name and linked into their place, or
// written beside their place and moved there whole, or built in
// memory-backed temporaries for devices; never a song overwritten.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace sqrp::platform {

// True when `path` names (through links) a regular file that begins with "SEQ".
bool is_existing_song(const std::string& path);
// True when the file at `path` begins with "SEQ" (the caller knows its kind).
bool begins_like_a_song(const std::string& path);
// The output file. A new one is made in its folder without a name and
// linked under its name only when the conversion has succeeded (where the
// file system cannot, and for a regular file replaced, it is written to a
// temporary file beside its final place and moved there). Any other existing file (a device, a FIFO, a terminal) is built
// in an anonymous temporary file and copied to it whole at the end.
struct OutputTarget {
  std::string final_path;   // where the finished file goes: the end of a link
                            // chain, or the name as given for a direct output
  std::string temp_path;    // the temporary file beside it; empty when direct
  bool direct = false;      // an existing file that is not a regular file
  bool replaces = false;    // a file was at final_path when the output was opened
  // Host layer only: the anonymous file of a direct output, and the entry of
  // the temporary file among the files removed when a signal ends the program.
  int anonymous_fd = -1;
  int cleanup_slot = -1;
  // A new output's file while it has no name (made with O_TMPFILE): linked
  // under final_name when committed, gone with the descriptor otherwise.
  int unnamed_fd = -1;
  // The folder of final_path, held open: the temporary file is made, put in
  // place and removed relative to it, wherever the folder is moved meanwhile.
  int dir_fd = -1;
  std::string temp_name;    // the temporary file's name in that folder
  std::string final_name;   // final_path's name in that folder

  OutputTarget() = default;
  // A target that was neither committed nor discarded is discarded.
  ~OutputTarget();
  OutputTarget(OutputTarget&& other) noexcept;
  OutputTarget& operator=(OutputTarget&& other) noexcept;
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;
};
enum class OpenOutputResult { opened, failed, same_as_input, existing_song };
// Why an output could not be opened: the host's error number, and the folder
// it concerns when the file cannot be made there (the folder is missing, is
// not a folder, or cannot be written).
struct OpenFailure {
  int error = 0;
  std::string folder;  // empty when the fault is the file's own
  bool host_text = false;  // the folder looked right: only the host's text says why
  std::string untrusted_link;  // a link of another user in a shared sticky folder, not followed
};
// Opens the output for `output_path`, following a chain of symbolic links to
// its end (creating the file a dangling link names). Refuses it when it is
// the file that `input` reads, and when it is an existing song (a regular
// file beginning with "SEQ"); nothing is created or written then. A failure
// is described in `why`, when given.
// With `known_new`, the caller knows that nothing is at the name (its
// folder's listing held no such entry, and no other output of the run has
// it): the name is not looked up, and the file is made without a name. If
// something came to be there all the same, putting the file in place finds
// it and deals with it as with a file there from the start (a song is never
// replaced).
OpenOutputResult open_output(const std::string& output_path, std::FILE* input, OutputTarget& target,
                             std::FILE*& stream, OpenFailure* why = nullptr, bool known_new = false);
// Writes `size` bytes at `offset` of a stream that open_output gave,
// leaving its position where it is. The stream must have nothing buffered.
bool write_at(std::FILE* stream, std::uint64_t offset, const std::uint8_t* data, std::size_t size);
// Cuts or extends the file of such a stream to `size` bytes.
bool set_file_size(std::FILE* stream, std::uint64_t size);
// Puts the finished file in its place, after its stream has been closed:
// renames the temporary file, or copies a direct output to its target.
// False on failure (a failed or short copy included), with the host's error
// number in `error` when given.
bool commit_output(OutputTarget& target, int* error = nullptr);
// Commits the targets in order, stopping at the first that fails (the rest
// stay uncommitted).
bool commit_outputs(std::span<OutputTarget* const> targets);
// Removes the temporary file, leaving whatever was at the final path.
void discard_output(OutputTarget& target);

}  // namespace sqrp::platform
