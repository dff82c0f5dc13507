// FAT12 floppy images written entry by entry, for names and chains no tool
// writes: long names such as ".." or ones holding controls, case twins,
// folders whose chain loops. A 1.44 MB raw image (80 x 2 x 18 x 512, one
// sector a cluster, 224 root entries), which the reader knows by its size.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct HandEntry {
  std::string short_name;  // the 11 stored bytes ("SONG    SEQ"); padded with spaces when shorter
  std::u16string long_name;  // written as VFAT pieces before the entry when not empty
  std::string bytes;         // a file's contents
  std::vector<HandEntry> children;  // a folder's entries
  bool directory = false;
  bool loop = false;  // the chain's last cluster leads back to its first
};

HandEntry hand_file(std::string short_name, std::string bytes, std::u16string long_name = {});
HandEntry hand_folder(std::string short_name, std::vector<HandEntry> children, std::u16string long_name = {});

// The image holding `root` in its root directory.
std::vector<std::uint8_t> make_hand_image(const std::vector<HandEntry>& root);

}  // namespace testkit
