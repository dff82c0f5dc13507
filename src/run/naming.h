// The names of a song's files: the one-name rule, extensions, directories.
#pragma once
#include <string>
#include <string_view>

#include "run/session.h"

namespace sqrp {

// The file-name part of a name: what follows its last separator.
std::string_view file_name_part(std::string_view name);
// True when the file-name part holds a dot that does not begin it.
bool has_extension(std::string_view name);
// The name up to the first dot of its file-name part (its directory kept).
std::string without_extension(std::string_view name);
void strip_directory(std::string& name);

// Derives input_path and output_path from the names of a single-song run.
void derive_song_names(Session& s);

// The MIDI file's name for a song: the RCP output's with ".MID" in place of
// the extension of its file-name part (what follows its last dot), or, for
// an output that is a device, a pipe or standard output, the input's.
std::string midi_name(const std::string& input_path, const std::string& output_path);
// True when the file-name part ends in ".MID", ".MIDI" or ".SMF", in any case:
// the name of a MIDI file, not of an RCP file.
bool has_midi_extension(std::string_view name);

}  // namespace sqrp
