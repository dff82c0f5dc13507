/*
 * Builds disk images for tests by wrapping raw sectors in floppy (NFD, DIM) and hard disk (HDI,
 * NHD) containers. The FAT volumes inside come from external tools started through run_fat_tool,
 * and the same tools list and extract files from an image. The NFD writers store each track's
 * sectors in descending order, so their tables and their data must be produced in the same order.
 * write_container_seeds runs all the writers and cuts their results down to small files.
 */
#include "container_images.h"

#include <cstdio>
#include <cstring>

namespace testkit {

namespace {

// `r` counts from 1 and `track` counts over all heads. With 8 sectors of 512 bytes, track 2 and
// sector 3 start at (2 * 8 + 2) * 512 = 9216.
void append_sector(ImageBytes& out, const ImageBytes& raw, const FloppyFormat& f, std::uint32_t track,
                   std::uint32_t r) {
  const auto from = raw.begin() + static_cast<std::ptrdiff_t>((std::size_t{track} * f.sectors_per_track + r - 1) *
                                                              f.sector_size);
  out.insert(out.end(), from, from + f.sector_size);
}

// The part both NFD revisions share. The 32-bit field at 0x110 stays 0 here; each writer fills it
// in once its tables are complete.
ImageBytes nfd_head(const char* magic, const FloppyFormat& f) {
  ImageBytes out(0x120, 0);
  std::memcpy(out.data(), magic, std::strlen(magic));
  std::memcpy(&out[0x10], "SQRP TEST", 9);
  out[0x115] = static_cast<std::uint8_t>(f.heads);
  return out;
}

}  // namespace

ImageBytes to_nfd_r0(const ImageBytes& raw, const FloppyFormat& f) {
  ImageBytes out = nfd_head("T98FDDIMAGE.R0", f);
  const std::uint32_t tracks = f.cylinders * f.heads;
  // The map has a fixed size whatever the disk: 163 tracks of 26 slots. Slots without a sector
  // keep FF in their first byte and zeros after it.
  for (std::uint32_t t = 0; t < 163; ++t) {
    for (std::uint32_t k = 0; k < 26; ++k) {
      std::uint8_t slot[16] = {0xFF};
      if (t < tracks && k < f.sectors_per_track) {
        // Lists the last sector first, so a reader that takes the position in the file for the
        // sector number gets the wrong data.
        const std::uint32_t r = f.sectors_per_track - k;
        slot[0] = static_cast<std::uint8_t>(t / 2);
        slot[1] = static_cast<std::uint8_t>(t % 2);
        slot[2] = static_cast<std::uint8_t>(r);
        slot[3] = size_code(f.sector_size);
        slot[4] = 0;  // MFM
      }
      out.insert(out.end(), slot, slot + 16);
    }
  }
  out.resize(out.size() + 16, 0);
  // Where the sector data begins, known only now that the map is complete: 288 + 163 * 26 * 16 +
  // 16 = 68112.
  put32(out, 0x110, static_cast<std::uint32_t>(out.size()));
  for (std::uint32_t t = 0; t < tracks; ++t) {
    for (std::uint32_t k = 0; k < f.sectors_per_track; ++k) append_sector(out, raw, f, t, f.sectors_per_track - k);
  }
  return out;
}

ImageBytes to_nfd_r1(const ImageBytes& raw, const FloppyFormat& f) {
  ImageBytes out = nfd_head("T98FDDIMAGE.R1", f);
  // Leaves room for 168 track pointers of 4 bytes from 0x120 on; those of tracks the disk lacks
  // stay 0.
  out.resize(0x3C0, 0);
  const std::uint32_t tracks = f.cylinders * f.heads;
  for (std::uint32_t t = 0; t < tracks; ++t) {
    // Must be taken before this track's header is appended, because the current size is the offset
    // at which that header will start.
    put32(out, 0x120 + 4 * t, static_cast<std::uint32_t>(out.size()));
    const std::uint32_t specials = t == 0 ? 1 : 0;
    std::uint8_t head[16] = {static_cast<std::uint8_t>(f.sectors_per_track), 0, static_cast<std::uint8_t>(specials)};
    out.insert(out.end(), head, head + 16);
    for (std::uint32_t k = 0; k < f.sectors_per_track; ++k) {
      std::uint8_t entry[16] = {static_cast<std::uint8_t>(t / 2), static_cast<std::uint8_t>(t % 2),
                                static_cast<std::uint8_t>(f.sectors_per_track - k), size_code(f.sector_size)};
      // Goes together with the extra A5 sector written in the data loop. Without that copy, the
      // data after it would lie one sector earlier than the tables say.
      if (t == 0 && k == 0) entry[10] = 1;  // one retry copy follows its data
      out.insert(out.end(), entry, entry + 16);
    }
    if (specials) {
      std::uint8_t special[16] = {0x02, 0, 0, 1, size_code(f.sector_size)};
      special[10] = 7;  // 7 bytes of data, no retry
      out.insert(out.end(), special, special + 16);
    }
  }
  put32(out, 0x110, static_cast<std::uint32_t>(out.size()));
  for (std::uint32_t t = 0; t < tracks; ++t) {
    for (std::uint32_t k = 0; k < f.sectors_per_track; ++k) {
      const std::uint32_t r = f.sectors_per_track - k;
      append_sector(out, raw, f, t, r);
      // The retry copy: other bytes, which must never be read as the sector.
      if (t == 0 && k == 0) out.resize(out.size() + f.sector_size, 0xA5);
    }
    // The data of the special entry follows the sectors of track 0, so track 1 starts one retry
    // sector and 7 bytes later than the sector sizes alone suggest.
    if (t == 0) out.insert(out.end(), 7, 0x5A);
  }
  return out;
}

ImageBytes to_dim(const ImageBytes& raw, const FloppyFormat& f, std::uint8_t media) {
  ImageBytes out(256, 0);
  out[0] = media;
  // One flag byte per track from byte 1 on. The text at 0xAB follows directly, so a format may
  // have at most 170 tracks.
  for (std::uint32_t t = 0; t < f.cylinders * f.heads; ++t) out[1 + t] = 1;
  std::memcpy(&out[0xAB], "DIFC HEADER  ", 13);
  out.insert(out.end(), raw.begin(), raw.end());
  return out;
}

// Lays out the bare disk: a boot sector, the partition table from the second sector on, and each
// volume at its start cylinder. Whatever nothing covers stays zero. A volume must fit between its
// start cylinder and the end of the disk, since the copy does not check.
ImageBytes HardDisk::sectors() const {
  ImageBytes out(std::size_t{cylinders} * cylinder_bytes(), 0);
  std::memcpy(out.data(), "\xEB\x0A\x90\x90IPL1", 8);
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    const Partition& p = partitions[i];
    const std::size_t at = kSectorSize + 32 * i;
    out[at] = 0xA0;      // mid: a bootable DOS partition
    out[at + 1] = 0xA1;  // sid: DOS
    put16(out, at + 6, p.start_cylinder);   // IPL
    put16(out, at + 10, p.start_cylinder);  // start: sector 0, head 0
    // The last cylinder is inclusive: a start of 1 with 19 cylinders gives 19.
    put16(out, at + 14, p.start_cylinder + p.cylinders - 1);
    // The name field is padded with spaces, and a name longer than 16 bytes is cut.
    std::memset(&out[at + 16], ' ', 16);
    std::memcpy(&out[at + 16], p.name.data(), std::min<std::size_t>(16, p.name.size()));
    std::copy(p.volume.begin(), p.volume.end(),
              out.begin() + static_cast<std::ptrdiff_t>(std::size_t{p.start_cylinder} * cylinder_bytes()));
  }
  return out;
}

// Returns an empty string on success, otherwise the failing tool's message. `volume` is left alone
// when formatting or making a directory fails, but is still read back after a failed file copy.
std::string make_partition(const std::string& path, std::uint32_t start_cylinder, std::uint32_t cylinders,
                           int fat_bits, const std::vector<std::string>& directories,
                           const std::vector<ImageFile>& files, ImageBytes& volume, std::uint32_t heads,
                           std::uint32_t sectors_per_track) {
  // mkfs.fat -C creates the image itself and refuses a file that already exists.
  std::remove(path.c_str());
  // The sectors before the partition, which the boot sector records: cylinder 1 with 2 heads of 8
  // sectors gives 16.
  const std::uint32_t hidden = start_cylinder * heads * sectors_per_track;
  const std::uint32_t bytes = cylinders * heads * sectors_per_track * HardDisk::kSectorSize;
  // The size is passed in blocks of 1024 bytes: 19 cylinders of 2 heads and 8 sectors make 155648
  // bytes, or 152 blocks. --invariant keeps the volume ID and creation time from changing between
  // runs.
  std::string err = run_fat_tool({"mkfs.fat", "-C", path, std::to_string(bytes / 1024), "-S", "512", "-s", "1", "-F",
                                  std::to_string(fat_bits), "-h", std::to_string(hidden), "-g",
                                  std::to_string(heads) + "/" + std::to_string(sectors_per_track), "-M", "0xF8", "-n",
                                  "HDD", "--invariant", "-a", "-I"});
  if (!err.empty()) return err;
  // One directory per call, so a parent has to stand before its children in the list.
  for (const std::string& d : directories) {
    if (!(err = run_fat_tool({"mmd", "-i", path, "::/" + d})).empty()) return err;
  }
  const std::string host = path + ".file";
  for (const ImageFile& file : files) {
    if (std::FILE* out = std::fopen(host.c_str(), "wb")) {
      std::fwrite(file.bytes.data(), 1, file.bytes.size(), out);
      std::fclose(out);
    }
    // Breaks instead of returning, so that the temporary host file is still removed.
    if (!(err = run_fat_tool({"mcopy", "-i", path, host, "::/" + file.path})).empty()) break;
  }
  std::remove(host.c_str());
  volume = read_image(path);
  return err;
}

namespace {

ImageBytes with_header(const HardDisk& disk, ImageBytes header) {
  const ImageBytes sectors = disk.sectors();
  header.insert(header.end(), sectors.begin(), sectors.end());
  return header;
}

}  // namespace

ImageBytes to_hdi(const HardDisk& disk) {
  ImageBytes head(4096, 0);
  put32(head, 0x08, 4096);
  // Counts the sectors alone; the 4096 bytes of the header are not included.
  put32(head, 0x0C, disk.cylinders * disk.cylinder_bytes());
  put32(head, 0x10, HardDisk::kSectorSize);
  put32(head, 0x14, disk.sectors_per_track);
  put32(head, 0x18, disk.heads);
  put32(head, 0x1C, disk.cylinders);
  return with_header(disk, std::move(head));
}

// Unlike HDI, this header is 512 bytes long and holds heads, sectors and sector size as 16-bit
// fields.
ImageBytes to_nhd(const HardDisk& disk) {
  ImageBytes head(512, 0);
  std::memcpy(head.data(), "T98HDDIMAGE.R0", 14);
  std::memcpy(&head[0x10], "SQRP TEST", 9);
  put32(head, 0x110, 512);
  put32(head, 0x114, disk.cylinders);
  put16(head, 0x118, disk.heads);
  put16(head, 0x11A, disk.sectors_per_track);
  put16(head, 0x11C, HardDisk::kSectorSize);
  return with_header(disk, std::move(head));
}

std::vector<std::string> mtools_paths(const std::string& image_path, std::string& failure) {
  std::string text;
  failure = run_fat_tool({"mdir", "-/", "-b", "-i", image_path, "::"}, &text);
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // Keeps only lines that name a path in the image and drops the prefix: "::/MUSIC/SONG.SEQ"
    // becomes "MUSIC/SONG.SEQ".
    if (line.rfind("::/", 0) == 0) out.push_back(line.substr(3));
    at = end + 1;
  }
  return out;
}

// Copies the file out to a temporary host file and reads that. Check `failure` before using the
// result.
std::string mtools_bytes(const std::string& image_path, const std::string& path, std::string& failure) {
  const std::string host = image_path + ".out";
  failure = run_fat_tool({"mcopy", "-n", "-i", image_path, "::/" + path, host});
  const ImageBytes bytes = read_image(host);
  std::remove(host.c_str());
  return std::string(bytes.begin(), bytes.end());
}

// Returns the names written so far; when a tool fails it stops there, with the message in
// `failure`.
std::vector<std::string> write_container_seeds(const std::string& dir, std::string& failure) {
  std::vector<std::string> written;
  auto put = [&](const std::string& name, ImageBytes bytes, std::size_t keep) {
    // `keep` can only shorten: an image already smaller than that is written whole.
    if (keep < bytes.size()) bytes.resize(keep);
    write_image(dir + "/" + name, bytes);
    written.push_back(name);
  };
  const std::vector<ImageFile> files = {{"MUSIC/SONG.SEQ", std::string(1500, '\x5A')}, {"RHYTHM.TBL", "36=BD\r\n"}};
  // A single-sided 160 KB disk: small tracks, so a few of them hold the FATs, the root and the files.
  const FloppyFormat small{40, 1, 8, 512, 1, 64, 0xFE};
  const std::string scratch = dir + "/seed.img";
  if (!(failure = make_fat_image(scratch, small, {"MUSIC"}, files)).empty()) return written;
  const ImageBytes raw = read_image(scratch);
  const ImageBytes r1 = to_nfd_r1(raw, small);
  // What remains after taking off the sectors, the retry copy and the 7 special bytes is the size
  // of the header and tables: 960 + 40 * 144 + 16 = 6736.
  const std::size_t r1_data = r1.size() - raw.size() - small.sector_size - 7;
  put("nfd-r1-160k-three-tracks.nfd", r1, r1_data + 3 * 8 * 512 + small.sector_size + 7);
  // 2048 bytes end inside the sector map, so this seed holds no sector data.
  put("nfd-r0-cut-short.nfd", to_nfd_r0(raw, small), 2048);
  const FloppyFormat hd = kPc98_2hd;
  if (!(failure = make_fat_image(scratch, hd, {"MUSIC"}, files)).empty()) return written;
  put("dim-2hd-two-tracks.dim", to_dim(read_image(scratch), hd, 0), 256 + 2 * 8 * 1024);
  // A hard disk of 2 heads and 8 sectors a track, one partition from cylinder 1.
  HardDisk disk;
  disk.heads = 2;
  disk.sectors_per_track = 8;
  disk.cylinders = 20;
  HardDisk::Partition p{"SEED", 1, 19, {}};
  // The start, length, heads and sectors given here must match the partition and disk fields set
  // above, or the volume would not fit its table entry.
  if (!(failure = make_partition(scratch, 1, 19, 12, {"MUSIC"}, files, p.volume, 2, 8)).empty()) return written;
  std::remove(scratch.c_str());
  disk.partitions.push_back(std::move(p));
  // 16 sectors and then 44 more, 30720 bytes in all, counted after the container's own header.
  const std::size_t reach = 16 * 512 + 44 * 512;  // cylinder 0, then the volume up to its files
  put("hdi-one-partition.hdi", to_hdi(disk), 4096 + reach);
  put("nhd-one-partition.nhd", to_nhd(disk), 512 + reach);
  return written;
}

}  // namespace testkit
