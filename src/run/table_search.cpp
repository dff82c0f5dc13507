#include "run/table_search.h"

#include <algorithm>
#include <cerrno>

#include "host/name_lookup.h"
#include "host/paths.h"
#include "run/image_input.h"
#include "run/naming.h"
#include "run/open_failure.h"
#include "sqrp/tables.h"
#include "sqrp/text.h"

namespace sqrp {

std::optional<std::string> read_data_file(Report& report, const std::string& name, std::size_t max_chars,
                                          platform::NameLookup* names) {
  // A table inside a disk image: IMAGE::PATH.
  if (const auto in_image = split_image_path(name)) {
    const auto bytes = read_from_image(*in_image, report);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(
                                                            std::min(bytes->size(), 2 * max_chars + 1)));
  }
  auto read = [&](const std::string& path) {
    return names ? platform::read_table_bytes(path, max_chars, *names) : platform::read_table_bytes(path, max_chars);
  };
  if (auto text = read(name)) return text;
  if (platform::file_name_start(name) != 0) return std::nullopt;  // a name with a directory is not searched for
  auto path = platform::environment("PATH");
  if (!path) {
    report.always(msg::kPathNotSet);
    return std::nullopt;
  }
  const char sep = platform::path_list_separator();
  std::size_t start = 0;
  while (start < path->size()) {
    std::size_t end = path->find(sep, start);
    if (end == std::string::npos) end = path->size();
    const std::string dir = path->substr(start, end - start);
    const std::string candidate = dir.empty() ? name : dir + platform::directory_separator() + name;
    if (auto text = read(candidate)) return text;
    start = end + 1;
  }
  return std::nullopt;
}

std::string default_rhythm_table_path() {
  // An installed program finds the table in ../share/sqrp beside its bin
  // directory, wherever the prefix was moved to.
  if (auto exe = platform::executable_path()) {
    std::string dir(exe->substr(0, exe->size() - file_name_part(*exe).size()));
    while (platform::ends_in_separator(dir)) dir.pop_back();
    const std::string prefix(dir.substr(0, dir.size() - file_name_part(dir).size()));
    const std::string installed = prefix + "share/sqrp/rhythm.tbl";
    if (file_name_part(dir) == "bin" && platform::path_kind(installed) == platform::PathKind::regular) return installed;
  }
#ifdef SQRP_BUILD_TREE_TABLE
  // A program run from its build tree uses the copy in the sources.
  if (platform::path_kind(SQRP_BUILD_TREE_TABLE) == platform::PathKind::regular) return SQRP_BUILD_TREE_TABLE;
#endif
  return "";
}

namespace {

// The table beside a song inside a disk image; none when the song is no
// IMAGE::PATH or its folder holds no table. A table there that cannot be
// read is an error.
std::optional<std::string> image_folder_table(const std::string& song_name, Report& report, bool& failed) {
  const std::optional<ImagePath> in_image = split_image_path(song_name);
  if (!in_image) return std::nullopt;
  // The image's own messages come again when the song is read: none here.
  ReportSink none;
  none.write = [](sqrp::Stream, const Message&, MsgArgs) {};
  Report quiet(none);
  const std::shared_ptr<const ImageVolume> volume = ImageVolume::load(in_image->image, quiet);
  if (!volume) return std::nullopt;
  const image::Entry* song = image::find(volume->listing(), in_image->inner);
  if (!song) song = image::find(volume->listing(), text::utf8_to_cp932(in_image->inner).bytes);
  if (!song || song->directory) return std::nullopt;
  const image::Entry* table = volume->sibling(*song, "rhythm.tbl");
  if (!table) return std::nullopt;
  const std::string table_name = in_image->image + "::" + volume->host_path(*table);
  const std::optional<std::vector<std::uint8_t>> bytes = volume->read(*table, report);
  if (!bytes) {
    failed = true;
    return std::nullopt;
  }
  report.show(msg::kRhythmTableInImage, {name(table_name)});
  return std::string(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(
                                                          std::min(bytes->size(), 2 * kRhythmTableTextLimit + 1)));
}

}  // namespace

std::optional<std::string> load_rhythm_table_text(const Options& options, Report& report, platform::NameLookup* names,
                                                  const std::string& song_name) {
  const std::string& table_name = options.rhythm_file_name;
  if (!options.rhythm_file_given && !song_name.empty()) {
    bool failed = false;
    if (auto text = image_folder_table(song_name, report, failed)) return text;
    if (failed) {
      report.error(msg::kRhythmTableOpen);
      return std::nullopt;
    }
  }
  auto text = read_data_file(report, table_name, kRhythmTableTextLimit, names);
  if (!text && !options.rhythm_file_given) {
    // Without -f, the table installed with the program stands in.
    const std::string fallback = default_rhythm_table_path();
    if (!fallback.empty() && (text = platform::read_table_bytes(fallback, kRhythmTableTextLimit)))
      report.show(msg::kRhythmTableDefault, {name(fallback)});
    if (!text) {
      report.error(msg::kRhythmTableOpen);
      report.error(msg::kRhythmTableLookedForDefault,
                   {name(table_name), name(fallback.empty() ? std::string("share/sqrp/rhythm.tbl") : fallback)});
      return std::nullopt;
    }
  }
  if (!text) {
    report.error(msg::kRhythmTableOpen);
    // A table that is there but cannot be read says why.
    int error = 0;
    if (!split_image_path(table_name) && !platform::read_table_bytes(table_name, 0, &error) && error != ENOENT)
      report_open_failure(report, table_name, error);
    // A name with a directory is looked for there only.
    const bool plain = file_name_part(table_name).size() == table_name.size();
    report.error(plain ? msg::kRhythmTableLookedFor : msg::kRhythmTableNotAt, {name(table_name)});
    return std::nullopt;
  }
  return text;
}


}  // namespace sqrp
