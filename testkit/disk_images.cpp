/*
 * Builds FAT floppy images by running mkfs.fat and mtools as child processes, then patches the
 * bytes in memory and wraps them as D88 or FDI images. make_fat_image formats and fills a file on
 * disk, read_image loads it, and from there the helpers work on the byte vector by offset, with
 * FloppyFormat giving the place of the FATs and data sectors. SongDisk and write_disk_image_seeds
 * each run this path from end to end. Failures travel as text, empty on success, and the byte
 * helpers expect offsets, clusters and sector counts that lie inside the image.
 */
#include "disk_images.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

namespace testkit {

namespace {

// Walks PATH by its colons, with the two sbin folders added because mkfs.fat often lives there and
// a user's PATH may lack them.
bool on_path(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string dirs = std::string(path ? path : "") + ":/sbin:/usr/sbin";
  std::size_t at = 0;
  while (at <= dirs.size()) {
    std::size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(at, end - at) + "/" + tool;
    // end > at skips an empty PATH element, which would otherwise turn into a lookup in the root
    // folder.
    if (end > at && access(candidate.c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// Runs a tool with mtools' configuration kept out of the host's (no
// ~/.mtoolsrc, no geometry checks) and UTF-8 file names; its output is kept
// for the failure message. Empty when it exited 0.
std::string run_tool(const std::vector<std::string>& argv, bool vfat = true, std::string* output = nullptr) {
  char out_name[] = "/tmp/sqrp-disk-tool-XXXXXX";
  int out = mkstemp(out_name);
  if (out < 0) return "no temporary file";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out, 1);
    dup2(out, 2);
    setenv("MTOOLSRC", "/dev/null", 1);
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    if (!vfat) setenv("MTOOLS_NO_VFAT", "1", 1);
    // Adds the same two folders that on_path searches, so a tool reported as present is also found
    // by execvp.
    std::string path = std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin") + ":/sbin:/usr/sbin";
    setenv("PATH", path.c_str(), 1);
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which stay alive until execvp replaces the
    // process; execvp needs the null pointer at the end.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit leaves without flushing stdio buffers copied from the
    // parent, and 127 counts as a failure below.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::string text;
  FILE* f = fdopen(out, "r");
  // Parent and child share one file offset, which stands after the child's output by now, so
  // reading has to start over from the beginning.
  std::rewind(f);
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  // Closes `out` as well, since fdopen took the descriptor over.
  std::fclose(f);
  unlink(out_name);
  if (output) *output = text;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  std::string line;
  for (const std::string& a : argv) line += a + " ";
  return line + "failed: " + text;
}

}  // namespace

// Overwrites two bytes that must already exist, low byte first; bits above 16 are dropped, which
// put32 relies on for its lower half.
void put16(ImageBytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(ImageBytes& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v);
  put16(b, at + 2, v >> 16);
}

// Counts the doublings from 128: 512 gives 2 and 1,024 gives 3. A size between two powers gets the
// code of the larger.
std::uint8_t size_code(std::uint32_t sector_size) {
  std::uint8_t n = 0;
  while ((128u << n) < sector_size) ++n;
  return n;
}

std::string run_fat_tool(const std::vector<std::string>& argv, std::string* output) {
  return run_tool(argv, true, output);
}

std::string missing_fat_tools() {
  std::string missing;
  for (const char* tool : {"mkfs.fat", "mmd", "mcopy", "mdel"}) {
    if (!on_path(tool)) missing += std::string(missing.empty() ? "" : ", ") + tool;
  }
  return missing;
}

// FAT size and cluster count depend on each other, as each sector given to the FATs is lost to
// clusters, so sizes are tried upwards from 1. For kPc98_2hd the root takes 6 sectors: 1 FAT
// sector holds 8,192 bits but 1,223 clusters need 14,700; 2 hold 16,384 and 1,221 clusters need
// 14,676, so the result is 2.
std::uint32_t sectors_per_fat(const FloppyFormat& f) {
  // The smallest FAT that covers the clusters left after it: what mkfs.fat
  // and DOS compute.
  const std::uint32_t root = (f.root_entries * 32 + f.sector_size - 1) / f.sector_size;
  for (std::uint32_t spf = 1;; ++spf) {
    const std::uint32_t clusters = (f.sector_count() - 1 - 2 * spf - root) / f.sectors_per_cluster;
    // The 2 extra entries are the reserved FAT entries 0 and 1; the first real cluster is number
    // 2.
    const std::uint32_t bits = static_cast<std::uint32_t>(f.fat_bits) * (clusters + 2);
    if (spf * f.sector_size * 8 >= bits) return spf;
  }
}

// One boot sector, two FATs and the root directory rounded up to whole sectors: 1 + 2 * 2 + 6 = 11
// for kPc98_2hd, 1 + 2 * 2 + 7 = 12 for kPc98_2dd.
std::uint32_t data_start(const FloppyFormat& f) {
  return 1 + 2 * sectors_per_fat(f) + (f.root_entries * 32 + f.sector_size - 1) / f.sector_size;
}

std::string make_fat_image(const std::string& image_path, const FloppyFormat& f,
                           const std::vector<std::string>& directories, const std::vector<ImageFile>& files) {
  // mkfs.fat -C refuses to create a file that exists, so an image from an earlier call has to go
  // first.
  std::remove(image_path.c_str());
  if (f.bytes() % 1024 != 0) return "a format of whole kilobytes is needed";
  char media[8];
  std::snprintf(media, sizeof media, "0x%02X", f.media);
  // -C takes the size in kilobytes, hence the check above. -a turns off the alignment of
  // structures, which could move the data away from where data_start expects it, and --invariant
  // keeps the volume ID and times the same from run to run.
  std::string err = run_tool({"mkfs.fat", "-C", image_path, std::to_string(f.bytes() / 1024), "-S",
                              std::to_string(f.sector_size), "-s", std::to_string(f.sectors_per_cluster), "-f", "2",
                              "-R", "1", "-r", std::to_string(f.root_entries), "-M", media, "-F",
                              std::to_string(f.fat_bits), "-g",
                              std::to_string(f.heads) + "/" + std::to_string(f.sectors_per_track), "-n", "SONGS",
                              "--invariant", "-a", "-I"});
  if (!err.empty()) return err;
  // mmd runs once per folder in the given order, so a parent must be listed before its child, as
  // MUSIC before MUSIC/OLD.
  for (const std::string& d : directories) {
    if (!(err = run_tool({"mmd", "-i", image_path, "::/" + d})).empty()) return err;
  }
  const std::string host = image_path + ".file";
  for (const ImageFile& file : files) {
    {
      // The block closes the stream before utime runs; a flush after it would give the file a new
      // modification time.
      std::ofstream out(host, std::ios::binary | std::ios::trunc);
      out << file.bytes;
    }
    std::tm when{};
    when.tm_year = 94, when.tm_mon = 2, when.tm_mday = 5, when.tm_hour = 12, when.tm_min = 34, when.tm_sec = 56;
    // Lets mktime work out daylight saving, so the local time stays 12:34:56 in the host's time
    // zone; mcopy -m then carries it into the entry.
    when.tm_isdst = -1;
    utimbuf times{std::mktime(&when), std::mktime(&when)};
    utime(host.c_str(), &times);
    err = run_tool({"mcopy", "-m", "-i", image_path, host, "::/" + file.path});
    // Leaves the loop instead of returning, so the host copy is still removed.
    if (!err.empty()) break;
  }
  std::remove(host.c_str());
  return err;
}

std::string delete_from_image(const std::string& image_path, const std::string& path) {
  return run_tool({"mdel", "-i", image_path, "::/" + path});
}

// A file that can't be opened gives an empty image and no error.
ImageBytes read_image(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ImageBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_image(const std::string& path, const ImageBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Steps through the whole image in 32-byte entries, not only the directories, so file data that
// happens to hold the name on such a boundary counts as a match too. `raw_name` must have at least
// 11 bytes. Attribute 0x0F marks a piece of a long name, which is no entry of its own.
std::size_t directory_entry_offset(const ImageBytes& image, std::string_view raw_name) {
  std::size_t found = std::string::npos;
  for (std::size_t at = 0; at + 32 <= image.size(); at += 32) {
    if (std::memcmp(&image[at], raw_name.data(), 11) == 0 && image[at + 11] != 0x0F) {
      if (found != std::string::npos) return std::string::npos;
      found = at;
    }
  }
  return found;
}

std::uint16_t entry_cluster(const ImageBytes& image, std::size_t offset) {
  return static_cast<std::uint16_t>(image[offset + 26] | image[offset + 27] << 8);
}

void set_entry_cluster(ImageBytes& image, std::size_t offset, std::uint16_t cluster) {
  put16(image, offset + 26, cluster);
}

// Two 12-bit entries share three bytes, so the nibble of the neighbour must be kept. Cluster 3
// starts at byte 3 * 3 / 2 = 4 of the FAT: for the value 0xABC the high nibble of byte 4 becomes
// C, its low nibble stays with cluster 2, and byte 5 becomes 0xAB.
void set_fat12_entry(ImageBytes& image, const FloppyFormat& f, std::uint32_t cluster, std::uint16_t value) {
  for (std::uint32_t copy = 0; copy < 2; ++copy) {
    const std::size_t fat = (1 + copy * sectors_per_fat(f)) * std::size_t{f.sector_size};
    const std::size_t at = fat + cluster * 3 / 2;
    if (cluster % 2 == 0) {
      image[at] = static_cast<std::uint8_t>(value);
      image[at + 1] = static_cast<std::uint8_t>((image[at + 1] & 0xF0) | (value >> 8 & 0x0F));
    } else {
      image[at] = static_cast<std::uint8_t>((image[at] & 0x0F) | (value << 4 & 0xF0));
      image[at + 1] = static_cast<std::uint8_t>(value >> 4);
    }
  }
}

// Reads the first FAT only, which begins right after the single reserved sector. An even cluster
// takes the low 12 bits of the byte pair, an odd one the high 12.
std::uint16_t fat12_entry(const ImageBytes& image, const FloppyFormat& f, std::uint32_t cluster) {
  const std::size_t at = f.sector_size + cluster * 3 / 2;
  const std::uint32_t pair = image[at] | image[at + 1] << 8;
  return static_cast<std::uint16_t>(cluster % 2 == 0 ? pair & 0xFFF : pair >> 4);
}

ImageBytes to_d88(const ImageBytes& raw, const FloppyFormat& f, const D88Options& o) {
  // The track offset table starts at 0x20 with 4 bytes a track, so the 0x2B0 header bytes have
  // room for 164 tracks; slots of tracks not written stay 0.
  ImageBytes out(0x2B0, 0);
  std::memcpy(out.data(), "SQRP TEST", 9);
  out[0x1B] = f.sector_size == 1024 ? 0x20 : 0x10;  // 2HD, else 2DD
  const std::uint32_t tracks = o.tracks ? o.tracks : f.cylinders * f.heads;
  const std::uint32_t n = f.sectors_per_track;
  for (std::uint32_t t = 0; t < tracks; ++t) {
    // The current end of the output is where this track's first sector header will land, so this
    // must come before any of its sectors is added.
    put32(out, 0x20 + 4 * t, static_cast<std::uint32_t>(out.size()));
    std::vector<std::uint32_t> order;
    for (std::uint32_t k = 0; k < n; ++k) {
      // An interleave, for eight sectors 3, 6, 1, 4, 7, 2, 5, 8.
      const std::uint32_t r = o.shuffle ? (k * 3 + 2) % n + 1 : k + 1;
      if (!o.dropped_sectors.count(t * n + r - 1)) order.push_back(r);
    }
    // With 9 sectors the formula gives 3, 6, 9 and then 3 again, so some sectors would be doubled
    // and others lost.
    if (o.shuffle && n % 3 == 0) {  // the interleave above repeats then: reverse instead
      order.clear();
      for (std::uint32_t k = n; k >= 1; --k) {
        if (!o.dropped_sectors.count(t * n + k - 1)) order.push_back(k);
      }
    }
    for (std::uint32_t r : order) {
      const std::uint32_t lba = t * n + r - 1;
      // A halved sector keeps its place and R but has half the bytes; its size code and length
      // below follow from this size.
      const std::uint32_t size = o.halved_sectors.count(lba) ? f.sector_size / 2 : f.sector_size;
      std::uint8_t head[16] = {static_cast<std::uint8_t>(t / 2), static_cast<std::uint8_t>(t % 2),
                               static_cast<std::uint8_t>(r), size_code(size)};
      // The count is taken after the dropped sectors are left out, so it matches the sectors
      // really present in the track.
      head[4] = static_cast<std::uint8_t>(order.size());
      head[5] = static_cast<std::uint8_t>(order.size() >> 8);
      if (o.deleted_sectors.count(lba)) head[7] = 0x10;
      head[14] = static_cast<std::uint8_t>(size);
      head[15] = static_cast<std::uint8_t>(size >> 8);
      out.insert(out.end(), head, head + 16);
      const auto from = raw.begin() + static_cast<std::ptrdiff_t>(std::size_t{lba} * f.sector_size);
      out.insert(out.end(), from, from + size);
    }
  }
  // Can be filled in only now, when all tracks are in and the total size is known.
  put32(out, 0x1C, static_cast<std::uint32_t>(out.size()));
  return out;
}

// The header describes the whole disk even when fewer sectors are kept: with 20 sectors of
// kPc98_2dd it states 655,360 bytes while 10,240 follow. `sectors_kept` must not exceed the
// sectors in `raw`.
ImageBytes to_fdi(const ImageBytes& raw, const FloppyFormat& f, std::uint32_t sectors_kept) {
  ImageBytes out(4096, 0);
  put32(out, 0x04, f.sector_size == 1024 ? 0x90 : 0x30);
  put32(out, 0x08, 4096);
  put32(out, 0x0C, f.bytes());
  put32(out, 0x10, f.sector_size);
  put32(out, 0x14, f.sectors_per_track);
  put32(out, 0x18, f.heads);
  put32(out, 0x1C, f.cylinders);
  const std::size_t keep = sectors_kept ? std::size_t{sectors_kept} * f.sector_size : raw.size();
  out.insert(out.end(), raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(keep));
  return out;
}

std::string song_bytes(std::size_t size, std::uint32_t seed) {
  std::string s(size, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    // Takes bits 23 to 30, because the low bits of such a generator repeat quickly; the lowest one
    // merely alternates. The same seed gives the same bytes on each run.
    c = static_cast<char>(seed >> 23);
  }
  return s;
}

// `base` may have up to 8 bytes and `ext` up to 3, as the padding lengths are unsigned
// differences. "SONG1" and "SEQ" give "SONG1   SEQ".
std::string raw_name(const std::string& base, const std::string& ext) {
  return (base + std::string(8 - base.size(), ' ')) + (ext + std::string(3 - ext.size(), ' '));
}

// Makes the image in a temporary folder, loads it and then renames four entries in memory. On
// failure it stops early with `failure` set, and the other members may be incomplete.
SongDisk::SongDisk(const FloppyFormat& f) : format(f) {
  char tmpl[] = "/tmp/sqrp-disk-XXXXXX";
  if (!mkdtemp(tmpl)) {
    failure = "no temporary folder";
    return;
  }
  dir_ = tmpl;
  // The sizes probe cluster edges: with the 1,024-byte clusters of kPc98_2hd, 1,024 bytes fill one
  // cluster, 1,025 need a second and the empty file has none. GONE.SEQ must stay last, since
  // pop_back drops it from the list once it is deleted.
  files = {
      {"MUSIC/SONG1.SEQ", song_bytes(5000, 1)},
      {"MUSIC/OLD/SONG2.SEQ", song_bytes(2100, 2)},
      {"DATA/RHYTHM.TBL", "36=Bass Drum\r\n38=Snare\r\n42=Closed HH\r\n"},
      {"MUSIC/A long name song.seq", song_bytes(1300, 3)},
      {"MUSIC/日本語の曲.seq", song_bytes(700, 4)},
      {"MUSIC/SJIS0001.SEQ", song_bytes(1024, 5)},
      {"MUSIC/SJIS0002.SEQ", song_bytes(1025, 6)},
      {"MUSIC/SJIS0003.SEQ", song_bytes(10, 7)},
      {"MUSIC/SJIS0004.SEQ", song_bytes(11, 8)},
      {"EMPTY.SEQ", ""},
      {"GONE.SEQ", song_bytes(3000, 9)},
  };
  const std::string path = dir_ + "/disk.img";
  failure = make_fat_image(path, format, {"MUSIC", "MUSIC/OLD", "DATA"}, files);
  if (failure.empty()) failure = delete_from_image(path, "GONE.SEQ");
  image = read_image(path);
  // Removed before the failure check, so the folder is empty on either path and the destructor's
  // rmdir can succeed.
  std::remove(path.c_str());
  if (!failure.empty()) return;
  files.pop_back();
  sjis_names = {{"SJIS0001", "\x8B\xC8\x96\xBC"},          // 曲名
                {"SJIS0002", "\x83\x5C\x83\x93\x83\x4F"},  // ソング: 0x5C, a backslash, as a second byte
                {"SJIS0003", "\xE5\x68"},                  // 乕: a first byte 0xE5, stored as 0x05
                {"SJIS0004", "\x83\x41"}};                 // ア: 0x41, an 'A', as a second byte
  for (auto& [placeholder, name] : sjis_names) {
    std::size_t at = directory_entry_offset(image, raw_name(placeholder, "SEQ"));
    if (at == std::string::npos) {
      failure = "no entry " + placeholder;
      return;
    }
    std::string stored = name;
    // In a directory 0xE5 as the first byte marks a deleted entry, so FAT stores 0x05 in its
    // place. sjis_names keeps the real 0xE5 that a reader should give back.
    if (static_cast<unsigned char>(stored[0]) == 0xE5) stored[0] = '\x05';
    std::memcpy(&image[at], raw_name(stored, "SEQ").data(), 11);
  }
}

SongDisk::~SongDisk() {
  if (!dir_.empty()) rmdir(dir_.c_str());
}

std::size_t SongDisk::entry(const std::string& base, const std::string& ext) const {
  return directory_entry_offset(image, raw_name(base, ext));
}

// The name must occur exactly once in the image, since entry gives npos otherwise and that is no
// usable offset.
std::uint16_t SongDisk::cluster_of(const std::string& base, const std::string& ext) const {
  return entry_cluster(image, entry(base, ext));
}

// Follows the first FAT from the entry's first cluster to an end mark of 0xFF8 or above, for FAT12
// images only. The limit of 100 clusters ends the walk on a chain that loops. SONG1.SEQ with 5,000
// bytes spans 5 clusters of 1,024.
std::vector<std::uint16_t> SongDisk::chain_of(const std::string& base, const std::string& ext) const {
  std::vector<std::uint16_t> chain{cluster_of(base, ext)};
  while (chain.size() < 100) {
    std::uint16_t next = fat12_entry(image, format, chain.back());
    if (next >= 0xFF8) break;
    chain.push_back(next);
  }
  return chain;
}

// Stops at the first failure and returns the names written up to then. The damaged images are
// changed copies of one good image, so offsets found in `hd` hold for them too.
std::vector<std::string> write_disk_image_seeds(const std::string& dir, std::string& failure) {
  std::vector<std::string> written;
  const std::string scratch = dir + "/seed.img";
  const std::vector<ImageFile> files = {
      {"MUSIC/SONG.SEQ", std::string(1500, '\x5A')},
      {"RHYTHM.TBL", "36=BD\r\n38=SD\r\n"},
      {"Long name.seq", std::string(200, '\x01')},
  };
  auto put = [&](const std::string& name, const ImageBytes& bytes) {
    write_image(dir + "/" + name, bytes);
    written.push_back(name);
  };
  // 2HD: the first two tracks hold the boot sector, the FATs, the root and
  // clusters 2-6, where the files are.
  if (!(failure = make_fat_image(scratch, kPc98_2hd, {"MUSIC"}, files)).empty()) return written;
  ImageBytes hd = read_image(scratch);
  D88Options two_tracks;
  two_tracks.tracks = 2;
  // Sector 12 is cluster 3, as cluster 2 starts at sector 11; it is the fifth sector of the second
  // track.
  two_tracks.deleted_sectors = {12};
  put("d88-2hd-two-tracks.d88", to_d88(hd, kPc98_2hd, two_tracks));
  ImageBytes looped = hd;
  const std::size_t song = directory_entry_offset(hd, "SONG    SEQ");
  if (song == std::string::npos) {
    failure = "no SONG.SEQ entry in the 2HD image";
    return written;
  }
  const std::uint16_t first = entry_cluster(hd, song);
  set_fat12_entry(looped, kPc98_2hd, first, first);  // the first cluster leads back to itself
  put("d88-2hd-chain-loop.d88", to_d88(looped, kPc98_2hd, two_tracks));
  ImageBytes self_holding = hd;
  const std::size_t music = directory_entry_offset(hd, "MUSIC      ");
  // SONG.SEQ gets the first cluster of MUSIC, the folder it lies in, and the directory attribute
  // 0x10, so a reader that descends into it finds MUSIC again without end.
  set_entry_cluster(self_holding, song, entry_cluster(hd, music));
  self_holding[song + 11] = 0x10;
  put("d88-2hd-directory-loop.d88", to_d88(self_holding, kPc98_2hd, two_tracks));

  // 2DD: twenty sectors reach the root and clusters 2-5, twenty-two cluster 6 too.
  if (!(failure = make_fat_image(scratch, kPc98_2dd, {"MUSIC"}, files)).empty()) return written;
  ImageBytes dd = read_image(scratch);
  std::remove(scratch.c_str());
  put("fdi-2dd-cut-short.fdi", to_fdi(dd, kPc98_2dd, 20));
  // Clears the 25 bytes from 0x0B to 0x23 of the boot sector, where the BPB describes the layout.
  // This has to follow the first FDI image, which keeps its BPB.
  std::memset(&dd[0x0B], 0, 0x24 - 0x0B);
  put("fdi-2dd-no-bpb.fdi", to_fdi(dd, kPc98_2dd, 22));
  return written;
}

}  // namespace testkit
