#include "run/naming.h"

#include "run/image_input.h"

#include "host/paths.h"
#include "host/terminal.h"

namespace sqrp {

std::string_view file_name_part(std::string_view name) { return name.substr(platform::file_name_start(name)); }

// The search starts at the second character, so ".SEQ" has no extension; on an empty name it finds
// nothing.
bool has_extension(std::string_view name) { return file_name_part(name).find('.', 1) != std::string_view::npos; }

std::string without_extension(std::string_view name) {
  const std::string_view base = file_name_part(name);
  const std::size_t dot = base.find('.', 1);
  if (dot == std::string_view::npos) return std::string(name);
  // For "d.x/A.B.SEQ" this keeps 11 - 7 + 1 = 5 characters, "d.x/A".
  return std::string(name.substr(0, name.size() - base.size() + dot));
}

void strip_directory(std::string& name) { name = std::string(file_name_part(name)); }

void derive_song_names(Session& s) {
  std::string first = s.names.empty() ? std::string() : s.names[0];
  std::string output;
  if (const auto in_image = split_image_path(first)) {
    // IMAGE::PATH: the one-name rule on the path's file name, the output
    // beside the image.
    const std::string inner = has_extension(in_image->inner) ? in_image->inner : in_image->inner + ".SEQ";
    s.input_path = in_image->image + "::" + inner;
    const std::string_view image_name = file_name_part(in_image->image);
    output = in_image->image.substr(0, in_image->image.size() - image_name.size()) +
             without_extension(file_name_part(inner)) + ".RCP";
  } else {
    s.input_path = has_extension(first) ? first : first + ".SEQ";
    output = without_extension(first) + ".RCP";
  }
  if (s.names.size() > 1) {
    const std::string& given = s.names[1];
    const platform::PathKind kind = given.empty() ? platform::PathKind::missing : platform::path_kind(given);
    if (kind == platform::PathKind::other || platform::names_standard_output(given)) {
      // A device, FIFO or socket, or standard output even when the shell sent
      // it to a file, is written as it is named.
      output = given;
    } else if (kind == platform::PathKind::directory || platform::ends_in_separator(given)) {
      std::string dir = given;
      if (!platform::ends_in_separator(dir)) dir += platform::directory_separator();
      output = dir + std::string(file_name_part(output));
    } else {
      output = has_extension(given) ? given : given + ".RCP";
    }
  }
  if (s.options.output_directory) {
    strip_directory(output);
    s.output_path = *s.options.output_directory + output;
  } else {
    s.output_path = output;
  }
}
std::string midi_name(const std::string& input_path, const std::string& output_path) {
  // A device or FIFO as the RCP output gives no name: the MIDI file goes
  // where one name would put it.
  if (platform::path_kind(output_path) == platform::PathKind::other || platform::names_standard_output(output_path))
    return without_extension(input_path) + ".MID";
  const std::string_view base = file_name_part(output_path);
  const std::size_t dot = base.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return output_path + ".MID";
  return output_path.substr(0, output_path.size() - base.size() + dot) + ".MID";
}

bool has_midi_extension(std::string_view name) {
  const std::string_view base = file_name_part(name);
  const std::size_t dot = base.rfind('.');
  // A bare ".MID" is a name without an extension here, so it does not count as a MIDI file.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string ext;
  for (char c : base.substr(dot + 1)) ext += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return ext == "MID" || ext == "MIDI" || ext == "SMF";
}
}  // namespace sqrp
