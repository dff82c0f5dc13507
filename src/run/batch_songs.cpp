#include "run/batch_songs.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include "host/file_identity.h"
#include "host/paths.h"
#include "run/image_input.h"
#include "run/naming.h"
#include "sqrp/text.h"

namespace sqrp {

void BatchSong::refuse(const Message& m, std::vector<std::string> texts, bool fails) {
  refusal = &m;
  refusal_texts = std::move(texts);
  refusal_fails = fails;
}

// The absolute name of `path`: links resolved in its longest leading part
// that exists, "." and ".." taken out of the rest.
std::string resolved_path(const std::string& path) {
  std::string head = path;
  std::vector<std::string> tail;  // the components after the head, last first
  for (;;) {
    if (std::optional<std::string> r = platform::real_path(head)) {
      std::string out = std::move(*r);
      for (auto c = tail.rbegin(); c != tail.rend(); ++c) {
        if (*c == "." || c->empty()) continue;
        if (*c == "..") {
          out.erase(out.size() - file_name_part(out).size());
          while (out.size() > 1 && platform::ends_in_separator(out)) out.pop_back();
        } else {
          out = joined(out, *c);
        }
      }
      return out;
    }
    while (platform::ends_in_separator(head)) head.pop_back();
    const std::string_view base = file_name_part(head);
    if (head.empty() || base.empty()) return path;  // not even the root resolves
    tail.emplace_back(base);
    head.erase(head.size() - base.size());
  }
}

namespace {

// Whether the name ends in `ext` (".XYZ", in upper case), in any case.
bool ends_in_extension(std::string_view path, std::string_view ext) {
  const std::string_view base = file_name_part(path);
  if (base.size() < 4) return false;
  const std::string_view tail = base.substr(base.size() - ext.size());
  return std::equal(tail.begin(), tail.end(), ext.begin(),
                    [](char a, char b) { return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 32) : a) == b; });
}

}  // namespace

bool is_rcp_family_name(std::string_view path) {
  return ends_in_extension(path, ".RCP") || ends_in_extension(path, ".R36") || ends_in_extension(path, ".G36");
}

bool is_song_name(std::string_view path) { return ends_in_extension(path, ".SEQ"); }

std::string joined(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  return platform::ends_in_separator(dir) ? dir + std::string(name)
                                          : dir + platform::directory_separator() + std::string(name);
}

std::string parent_of(const std::string& path) {
  const std::string_view base = file_name_part(path);
  // The name part is a suffix of `path`, so cutting off its length leaves "a/b/" of "a/b/C.SEQ",
  // and "" of a plain name.
  return path.substr(0, path.size() - base.size());
}

namespace {

bool is_folder_table(std::string_view path) {
  const std::string_view base = file_name_part(path);
  static constexpr std::string_view kTable = "rhythm.tbl";
  return base.size() == kTable.size() && std::equal(base.begin(), base.end(), kTable.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a + 32) : a) == b;
         });
}

}  // namespace

SongSource::SongSource(const Session& s)
    : dir_(s.options.output_directory), folder_tables_(!s.options.rhythm_file_given), smf_(s.options.smf) {
  for (std::size_t k = 0; k < s.names.size(); ++k) {
    Stream st{k, s.names[k], std::nullopt, std::nullopt, {}, 0};
    switch (platform::path_kind(st.name)) {
      case platform::PathKind::missing: st.head = BatchSong{st.name, "", st.name}; break;
      case platform::PathKind::directory:
        st.walk.emplace(st.name);
        advance(st);
        break;
      default: {
        if (is_image_file(st.name)) {
          // A disk image: its songs go into a folder named after it.
          const std::string stem = without_extension(st.name);
          expand_image(st, st.name, dir_ ? joined(*dir_, file_name_part(stem)) : stem);
          advance(st);
          break;
        }
        std::string rcp = without_extension(st.name) + ".RCP";
        st.head = BatchSong{st.name, dir_ ? joined(*dir_, file_name_part(rcp)) : rcp, ""};
        break;
      }
    }
    if (st.head) streams_.push_back(std::move(st));
  }
  std::make_heap(streams_.begin(), streams_.end(), later);
}

std::optional<BatchSong> SongSource::next() {
  if (streams_.empty()) return std::nullopt;
  std::pop_heap(streams_.begin(), streams_.end(), later);
  Stream& first = streams_.back();
  BatchSong song = std::move(*first.head);
  // advance() leaves the head alone when nothing is left, so it must be emptied first; otherwise
  // the moved-from song would be handed out again.
  first.head.reset();
  if (first.walk || first.at < first.pending.size()) advance(first);
  if (first.head)
    std::push_heap(streams_.begin(), streams_.end(), later);
  else
    streams_.pop_back();
  return song;
}

// The next song of a directory's walk, or of a disk image met in it; the
// tree below the name is mirrored under -o. What is not a song is met too.
void SongSource::advance(Stream& st) {
  for (;;) {
    if (st.at < st.pending.size()) {
      st.head = std::move(st.pending[st.at++]);
      return;
    }
    st.pending.clear();
    st.at = 0;
    std::optional<platform::WalkEntry> met = st.walk ? st.walk->next() : std::nullopt;
    if (!met) return;
    const std::string& path = met->path;
    const bool rcp = smf_ && is_rcp_family_name(path);
    // No song's extension is an image's: the longer test only for the others.
    const bool song = is_song_name(path) || rcp, image = !song && has_image_extension(path);
    // A FIFO or device named as a song or an image is refused when it is
    // opened, with the reason for its kind.
    const bool named = song || image;
    if (met->kind != platform::WalkKind::file && !(named && met->kind == platform::WalkKind::special)) {
      st.head = refused(*met);
      // A link or a FIFO named as a song or an image is one that cannot be read.
      if (song || image) st.head->refusal_fails = true;
      return;
    }
    if (!song && !image) {
      if (folder_tables_ && is_folder_table(path)) {
        table_folders_.insert(parent_of(path));
        continue;
      }
      BatchSong other{path, "", ""};
      other.refuse(msg::kWalkNotSong, {path}, false);
      other.counted = false;
      st.head = std::move(other);
      return;
    }
    std::string below = path.substr(std::min(path.size(), st.name.size()));
    while (!below.empty() && platform::is_separator(below.front())) below.erase(0, 1);
    if (image) {
      expand_image(st, path, dir_ ? joined(*dir_, without_extension(below)) : without_extension(path));
      continue;
    }
    if (rcp) {
      st.head = rcp_song(path, below);
      st.head->walked = true;
      return;
    }
    std::string out = without_extension(below) + ".RCP";
    st.head = BatchSong{path, dir_ ? joined(*dir_, out) : without_extension(path) + ".RCP", ""};
    st.head->walked = true;
    return;
  }
}

// An RCP-family song of a tree, `below` its path under the NAME; skipped
// when a song of the sequencer beside it has it for its output.
BatchSong SongSource::rcp_song(const std::string& path, const std::string& below) const {
  BatchSong r{path, dir_ ? joined(*dir_, below) : path, ""};
  r.rcp_family = true;
  const std::string seq = platform::existing_name(without_extension(path) + ".SEQ");
  if (platform::path_kind(seq) == platform::PathKind::regular && is_song_name(seq))
    r.refuse(msg::kBatchRcpOfSong, {path, seq}, false);
  r.counted = !r.refusal;
  return r;
}

BatchSong SongSource::refused(const platform::WalkEntry& met) {
  BatchSong r{met.path, "", ""};
  switch (met.kind) {
    case platform::WalkKind::folder_link: r.refuse(msg::kWalkFolderLink, {met.path}, false); break;
    case platform::WalkKind::dangling_link: r.refuse(msg::kWalkDanglingLink, {met.path}, false); break;
    case platform::WalkKind::special: r.refuse(msg::kWalkSpecialFile, {met.path}, false); break;
    case platform::WalkKind::unreadable_folder:
      r.refuse(msg::kWalkUnreadableFolder, {met.path, platform::error_text(met.error)}, true);
      break;
    case platform::WalkKind::file: break;
  }
  return r;
}

// The songs of the disk image `image`, read once, each written as
// `folder`/PATH, and every other entry with why it is not converted: an
// image that cannot be read, each damaged part of it, each file that is no
// song.
void SongSource::expand_image(Stream& st, const std::string& image, const std::string& folder) const {
  st.pending.clear();
  st.at = 0;
  // The first message of a failure is kept, to be shown in the image's block.
  BatchSong failed{image, "", ""};
  ReportSink keep;
  keep.write = [&failed](sqrp::Stream, const Message& m, MsgArgs args) {
    if (failed.refusal) return;
    std::vector<std::string> texts;
    for (const MsgArg& a : args) texts.emplace_back(a.type == MsgArg::Type::number ? std::to_string(a.number) : std::string(a.text));
    failed.refuse(m, std::move(texts), true);
  };
  Report quiet(keep);
  std::shared_ptr<const ImageVolume> volume = ImageVolume::load(image, quiet);
  if (!volume) {
    if (!failed.refusal) failed.refuse(msg::kImageUnreadable, {image, "?"}, true);
    st.pending.push_back(std::move(failed));
    return;
  }
  std::vector<BatchSong> found;
  for (const image::Entry& e : volume->listing().entries) {
    if (e.directory) continue;
    const std::string inner = volume->host_path(e);
    BatchSong song{image + "::" + inner, "", ""};
    if (is_song_name(inner)) {
      song.output = joined(folder, without_extension(inner) + ".RCP");
      song.image = volume;
      song.entry = &e;
    } else if (smf_ && is_rcp_family_name(inner)) {
      song.output = joined(folder, inner);
      song.image = volume;
      song.entry = &e;
      song.rcp_family = true;
      const std::string stem = std::string(file_name_part(without_extension(inner)));
      if (const image::Entry* seq = volume->sibling(e, stem + ".SEQ"))
        song.refuse(msg::kBatchRcpOfSong, {song.input, image + "::" + volume->host_path(*seq)}, false);
      song.counted = !song.refusal;
    } else if (is_folder_table(inner)) {
      continue;  // the table of its folder's songs
    } else {
      song.refuse(msg::kWalkNotSong, {song.input}, false);
      song.counted = false;
    }
    found.push_back(std::move(song));
  }
  for (const image::Error& problem : volume->listing().problems) {
    BatchSong damaged{image + "::" + text::cp932_to_utf8(problem.path), "", ""};
    damaged.refuse(msg::kImageFileDamaged, {image, describe_problem(problem)}, true);
    found.push_back(std::move(damaged));
  }
  std::stable_sort(found.begin(), found.end(), [](const BatchSong& a, const BatchSong& b) { return a.input < b.input; });
  st.pending = std::move(found);
}

// The heap's order: the stream whose next song comes first is on top.
bool SongSource::later(const Stream& a, const Stream& b) {
  const int c = a.head->input.compare(b.head->input);
  return c != 0 ? c > 0 : a.order > b.order;
}

Claims::Claims(const Session& s, FoldsCase folds_case)
    : everything_(s.names.size() > 1), folds_case_(folds_case ? folds_case : platform::folds_case) {}

const Claims::Resolved& Claims::folder_of(const std::string& folder) {
  auto at = folders_.find(folder);
  if (at == folders_.end()) {
    // Songs come folder by folder: the recent folders are all worth knowing.
    if (folders_.size() >= 1024) folders_.clear();
    const std::string dir = folder.empty() ? "." : folder;
    at = folders_.emplace(folder, Resolved{resolved_path(dir), folds_case_(folder)}).first;
  }
  return at->second;
}

std::string Claims::key(const std::string& output) {
  const std::string_view base = file_name_part(output);
  const Resolved& folder = folder_of(output.substr(0, output.size() - base.size()));
  const std::string k = joined(folder.path, base);
  return folder.folds ? platform::case_folded(k) : k;
}

bool Claims::claim(const BatchSong& song) {
  // An RCP-family song writes its MIDI file alone.
  const std::string output = song.rcp_family ? midi_name(song.input, song.output) : song.output;
  // Two spellings of one folder (a link, "./", "//") are one folder.
  if (everything_) return all_.insert(key(output)).second;
  const std::string dir = parent_of(song.input);
  while (!open_.empty() && dir.compare(0, open_.back().dir.size(), open_.back().dir) != 0) open_.pop_back();
  if (open_.empty() || open_.back().dir != dir) open_.push_back({dir, {}});
  const std::string_view base = file_name_part(output);
  const bool folds = folder_of(output.substr(0, output.size() - base.size())).folds;
  return open_.back().outputs.insert(folds ? platform::case_folded(output) : output).second;
}

}  // namespace sqrp
