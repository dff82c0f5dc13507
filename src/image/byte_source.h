// Where an image's bytes come from: memory, or (for hard disks, too large to
// hold) a file the host reads piece by piece. Read only; a source may be
// shared by the songs of a batch, from any thread.
#pragma once
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace sqrp::image {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Fills `out` with the bytes at `offset`; false when they cannot all be
  // read (past the end, or the file shrank or failed).
  virtual bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

// Bytes in memory: its own, or the caller's, which must then outlive it.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  explicit MemorySource(std::vector<std::uint8_t> owned) : owned_(std::move(owned)), bytes_(owned_) {}
  MemorySource(const MemorySource&) = delete;
  MemorySource& operator=(const MemorySource&) = delete;
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  std::uint64_t size() const override { return bytes_.size(); }
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset > bytes_.size() || bytes_.size() - offset < out.size()) return false;
    if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return true;
  }

 private:
  std::vector<std::uint8_t> owned_;
  std::span<const std::uint8_t> bytes_;
};

}  // namespace sqrp::image
