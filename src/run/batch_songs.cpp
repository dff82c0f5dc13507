#include "run/batch_songs.h"

#include <algorithm>
#include <utility>

#include "host/paths.h"
#include "run/image_input.h"
#include "run/naming.h"

namespace sqrp {

bool is_song_name(std::string_view path) {
  const std::string_view base = file_name_part(path);
  if (base.size() < 4) return false;
  std::string ext(base.substr(base.size() - 4));
  for (char& ch : ext)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  return ext == ".SEQ";
}

std::string joined(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  return platform::ends_in_separator(dir) ? dir + std::string(name)
                                          : dir + platform::directory_separator() + std::string(name);
}

std::string parent_of(const std::string& path) {
  const std::string_view base = file_name_part(path);
  return path.substr(0, path.size() - base.size());
}

SongSource::SongSource(const Session& s) : dir_(s.options.output_directory) {
  for (std::size_t k = 0; k < s.names.size(); ++k) {
    Stream st{k, s.names[k], std::nullopt, std::nullopt, {}, 0};
    switch (platform::path_kind(st.name)) {
      case platform::PathKind::missing: st.head = BatchSong{st.name, "", st.name}; break;
      case platform::PathKind::directory:
        st.walk.emplace(st.name);
        advance(st);
        break;
      default: {
        if (has_image_extension(st.name)) {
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
  first.head.reset();
  if (first.walk || first.at < first.pending.size()) advance(first);
  if (first.head)
    std::push_heap(streams_.begin(), streams_.end(), later);
  else
    streams_.pop_back();
  return song;
}

// The next song of a directory's walk, or of a disk image met in it; the
// tree below the name is mirrored under -o.
void SongSource::advance(Stream& st) {
  for (;;) {
    if (st.at < st.pending.size()) {
      st.head = std::move(st.pending[st.at++]);
      return;
    }
    st.pending.clear();
    st.at = 0;
    std::optional<std::string> path = st.walk ? st.walk->next() : std::nullopt;
    if (!path) return;
    const bool song = is_song_name(*path), image = has_image_extension(*path);
    if (!song && !image) continue;
    std::string below = path->substr(std::min(path->size(), st.name.size()));
    while (!below.empty() && platform::is_separator(below.front())) below.erase(0, 1);
    if (image) {
      expand_image(st, *path, dir_ ? joined(*dir_, without_extension(below)) : without_extension(*path));
      continue;
    }
    std::string rcp = without_extension(below) + ".RCP";
    st.head = BatchSong{*path, dir_ ? joined(*dir_, rcp) : without_extension(*path) + ".RCP", ""};
    return;
  }
}

// The songs of the disk image `image`, as IMAGE::PATH, each written as
// `folder`/PATH; an image that cannot be read is one song that fails.
void SongSource::expand_image(Stream& st, const std::string& image, const std::string& folder) {
  st.pending.clear();
  st.at = 0;
  std::string why;
  const std::vector<std::string> songs = image_songs(image, why);
  if (!why.empty()) {
    BatchSong failed{image, "", ""};
    failed.image_problem = why;
    st.pending.push_back(std::move(failed));
    return;
  }
  for (const std::string& inner : songs)
    st.pending.push_back(BatchSong{image + "::" + inner, joined(folder, without_extension(inner) + ".RCP"), ""});
}

// The heap's order: the stream whose next song comes first is on top.
bool SongSource::later(const Stream& a, const Stream& b) {
  const int c = a.head->input.compare(b.head->input);
  return c != 0 ? c > 0 : a.order > b.order;
}

bool Claims::claim(const BatchSong& song) {
  if (everything_) return all_.insert(song.output).second;
  const std::string dir = parent_of(song.input);
  while (!open_.empty() && dir.compare(0, open_.back().dir.size(), open_.back().dir) != 0) open_.pop_back();
  if (open_.empty() || open_.back().dir != dir) open_.push_back({dir, {}});
  return open_.back().outputs.insert(song.output).second;
}

}  // namespace sqrp
