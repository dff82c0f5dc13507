/*
 * Turns a CM6 or GSD setup into ready-to-send DT1 messages and spaces control tracks out in ticks.
 * Both readers check the head and the minimum size first, so that the fixed offsets used
 * afterwards stay inside the file. They then cut areas out of it, pass them through dt1 for
 * addressing and checksum, and finally drop the whole list if a byte needs more than 7 bits.
 * place_control_tracks works from the byte counts and waits stored in such messages.
 */
#include "smf/control_files.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "smf/family_records.h"

namespace sqrp::smf {

namespace {

using C = ControlFileHeader;
using Bytes = std::vector<std::uint8_t>;

// MIDI sends 31,250 bits per second and 10 bits per byte, hence 320 microseconds.
constexpr std::int64_t kWireUsPerByte = 320;
constexpr std::int64_t kWaitMt32Reset = 420'000, kWaitMt32Memory = 40'000, kWaitGsReset = 50'000, kWaitOther = 20'000;

bool has_text(FamilyBytes b, std::size_t at, std::string_view text) {
  return b.size() >= at + text.size() &&
         std::equal(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char a, std::uint8_t x) { return static_cast<std::uint8_t>(a) == x; });
}

// A DT1 message of model `model` at the three-byte address `address` plus
// `offset` (added to the low two bytes as a 14-bit number).
Dt1 dt1(int model, std::array<int, 3> address, std::size_t offset, FamilyBytes data, std::int64_t wait_us) {
  // Address bytes hold 7 bits each, so 08 00 00 plus 0x100 gives 08 02 00. A carry beyond 14 bits
  // is masked off and never reaches a1, so the sum must stay below 0x4000.
  const int low = (address[1] << 7 | address[2]) + static_cast<int>(offset);
  const int a1 = address[0], a2 = low >> 7 & 0x7F, a3 = low & 0x7F;
  Dt1 m;
  m.bytes = {0xF0, 0x41, 0x10, static_cast<std::uint8_t>(model), 0x12, static_cast<std::uint8_t>(a1),
             static_cast<std::uint8_t>(a2), static_cast<std::uint8_t>(a3)};
  int sum = a1 + a2 + a3;
  for (std::uint8_t b : data) {
    m.bytes.push_back(b);
    sum += b;
  }
  // Address, data and checksum must add up to a multiple of 128. For the GS reset, 40 00 7F 00,
  // the sum is 191, the remainder 63 and the checksum 65 (0x41). The outer remainder turns 128
  // into 0.
  m.bytes.push_back(static_cast<std::uint8_t>((128 - sum % 128) % 128));
  m.bytes.push_back(0xF7);
  m.wait_us = wait_us;
  return m;
}

bool all_seven_bit(const std::vector<Dt1>& messages) {
  return std::all_of(messages.begin(), messages.end(), [](const Dt1& m) {
    return std::all_of(m.bytes.begin() + 1, m.bytes.end() - 1, [](std::uint8_t b) { return b < 0x80; });
  });
}

// The MT-32 waits: longer after a message to the memory and temporary areas.
Dt1 mt32(std::array<int, 3> address, std::size_t offset, FamilyBytes data) {
  // Covers the areas 03, 04, 05, 08 and 10 used below; 50 to 52 get the shorter wait. The reset at
  // 7F needs a longer one and calls dt1 directly.
  const bool slow = address[0] >= 0x01 && address[0] <= 0x20;
  return dt1(0x16, address, offset, data, slow ? kWaitMt32Memory : kWaitOther);
}

}  // namespace

ControlMessages cm6_messages(FamilyBytes f) {
  ControlMessages r;
  if (!has_text(f, C::kMagic, C::kMagicText) || f.size() <= 13 || f[13] != 0 || !has_text(f, C::kCm6Kind, "R ")) {
    r.problem = ControlProblem::not_control_file;
    return r;
  }
  // The minimum is the end of the last area sent, 0x5832 + 0x11 = 0x5843, so no subspan below can
  // overrun.
  if (f.size() < C::kCm6MinSize) {
    r.problem = ControlProblem::too_short;
    return r;
  }
  r.odd_model = !has_text(f, C::kCm6Model, "MT-32") && !has_text(f, C::kCm6Model, "CM-64");
  r.short_tail = f.size() < C::kCm6FullSize;
  auto area = [&](std::size_t at, std::size_t size) { return f.subspan(at, size); };
  std::vector<Dt1>& m = r.messages;
  const std::uint8_t reset_data[] = {0x00};
  m.push_back(dt1(0x16, {0x7F, 0x00, 0x00}, 0, reset_data, kWaitMt32Reset));
  m.push_back(mt32({0x10, 0x00, 0x00}, 0, area(0x0080, 0x17)));                        // system
  // Records lie 0x100 apart both in the file and in the address space, but only the first 0xF6
  // bytes of each are sent.
  for (std::size_t t = 0; t < 64; ++t) m.push_back(mt32({0x08, 0x00, 0x00}, 0x100 * t, area(0x0E34 + 0x100 * t, 0xF6)));
  m.push_back(mt32({0x03, 0x01, 0x10}, 0, area(0x0130, 0x100)));                       // rhythm setup, keys 24-87
  m.push_back(mt32({0x03, 0x03, 0x10}, 0, area(0x0230, 0x54)));                        // keys 88-108
  m.push_back(mt32({0x03, 0x00, 0x00}, 0, area(0x00A0, 0x90)));                        // patch temporary
  // These records are packed without gaps, so the address carries: p = 1 is offset 246 = 1 * 128 +
  // 118, address 04 01 76.
  for (std::size_t p = 0; p < 8; ++p) m.push_back(mt32({0x04, 0x00, 0x00}, 0xF6 * p, area(0x0284 + 0xF6 * p, 0xF6)));
  for (std::size_t i = 0; i < 8; ++i) m.push_back(mt32({0x05, 0x00, 0x00}, 0x80 * i, area(0x0A34 + 0x80 * i, 0x80)));
  m.push_back(mt32({0x50, 0x00, 0x00}, 0, area(0x4E34, 0x7E)));                        // CM-32P patch temporary
  for (std::size_t i = 0; i < 16; ++i) m.push_back(mt32({0x51, 0x00, 0x00}, 0x98 * i, area(0x4EB2 + 0x98 * i, 0x98)));
  m.push_back(mt32({0x52, 0x00, 0x00}, 0, area(0x5832, 0x11)));                        // CM-32P system
  // One bad byte rejects the whole setup, so a module never gets half of it.
  if (!all_seven_bit(m)) {
    r.problem = ControlProblem::data_byte;
    m.clear();
  }
  return r;
}

namespace {

// The 112 bytes of one part in the GS bulk-dump order, from its 122-byte block.
std::array<std::uint8_t, 112> gs_part(FamilyBytes b) {
  // Zero-filled because 0x18 and 0x19 are not written below.
  std::array<std::uint8_t, 112> o{};
  // Folds eight bytes of one switch each into one byte, the first as the top bit: 1 0 0 0 0 0 0 1
  // gives 0x81.
  auto pack = [&](std::size_t from) {
    int v = 0;
    for (std::size_t i = 0; i < 8; ++i) v = v << 1 | (b[from + i] & 1);
    return static_cast<std::uint8_t>(v);
  };
  o[0x00] = b[0x00];
  o[0x01] = b[0x01];
  o[0x02] = pack(0x03);
  o[0x03] = pack(0x0B);
  o[0x04] = b[0x02];
  // With 1 in b[0x13], b[0x14] and b[0x15] this is 0x80 | 0x20 | 0x10 | 0x01 = 0xB1. Bit 4 has no
  // byte of its own in the file: it is set when b[0x15] is not 0.
  o[0x05] = static_cast<std::uint8_t>((b[0x13] & 1) << 7 | (b[0x15] & 3) << 5 | (b[0x15] != 0 ? 0x10 : 0) | (b[0x14] & 3));
  o[0x06] = b[0x16];
  o[0x07] = static_cast<std::uint8_t>((b[0x17] & 0x0F) << 4 | (b[0x18] & 0x0F));
  const std::size_t from08[] = {0x19, 0x1C, 0x1B, 0x1A, 0x1D, 0x1E};
  for (std::size_t i = 0; i < 6; ++i) o[0x08 + i] = b[from08[i]];
  for (std::size_t i = 0; i < 10; ++i) o[0x0E + i] = b[0x21 + i];
  for (std::size_t i = 0; i < 12; ++i) o[0x1A + i] = b[0x2B + i];
  o[0x26] = b[0x1F];
  o[0x27] = b[0x20];
  for (std::size_t c = 0; c < 6; ++c) {
    // Each block grows from 11 bytes to 12, because the dump has a byte at position 3 that the
    // file lacks.
    const std::size_t in = 0x37 + 11 * c, out = 0x28 + 12 * c;
    for (std::size_t i = 0; i < 3; ++i) o[out + i] = b[in + i];
    o[out + 3] = c == 2 || c == 3 ? 0x40 : 0x00;  // the two pressure blocks
    for (std::size_t i = 0; i < 8; ++i) o[out + 4 + i] = b[in + 3 + i];
  }
  return o;
}

// Splits each byte into two, high half first, so 0x5A becomes 05 0A and values of 0x80 or more fit
// a 7-bit message.
template <std::size_t N>
Bytes nibbles(const std::array<std::uint8_t, N>& bytes) {
  Bytes out;
  out.reserve(2 * N);
  for (std::uint8_t v : bytes) {
    out.push_back(static_cast<std::uint8_t>(v >> 4));
    out.push_back(static_cast<std::uint8_t>(v & 0x0F));
  }
  return out;
}

Dt1 gs(std::array<int, 3> address, std::size_t offset, FamilyBytes data) {
  return dt1(0x42, address, offset, data, kWaitOther);
}

}  // namespace

ControlMessages gsd_messages(FamilyBytes f) {
  ControlMessages r;
  if (!has_text(f, C::kMagic, C::kMagicText) || f.size() <= 13 || f[13] != 0 ||
      !has_text(f, C::kGsdKind, C::kGsdKindText)) {
    r.problem = ControlProblem::not_control_file;
    return r;
  }
  if (f.size() < C::kGsdMinSize) {
    r.problem = ControlProblem::too_short;
    return r;
  }
  std::vector<Dt1>& m = r.messages;
  const std::uint8_t reset_data[] = {0x00};
  m.push_back(dt1(0x42, {0x40, 0x00, 0x7F}, 0, reset_data, kWaitGsReset));
  m.push_back(gs({0x40, 0x00, 0x00}, 0, f.subspan(C::kGsdMasterTune, 4)));
  m.push_back(gs({0x40, 0x00, 0x04}, 0, f.subspan(C::kGsdMasterVolume, 1)));
  m.push_back(gs({0x40, 0x00, 0x05}, 0, f.subspan(C::kGsdKeyShift, 1)));
  m.push_back(gs({0x40, 0x00, 0x06}, 0, f.subspan(C::kGsdPan, 1)));
  for (std::size_t i = 0; i < 7; ++i) m.push_back(gs({0x40, 0x01, 0x30}, i, f.subspan(C::kGsdReverb + i, 1)));
  for (std::size_t i = 0; i < 8; ++i) m.push_back(gs({0x40, 0x01, 0x38}, i, f.subspan(C::kGsdChorus + i, 1)));
  auto part = [&](std::size_t i) { return f.subspan(C::kGsdParts + C::kGsdPartSize * i, C::kGsdPartSize); };
  std::array<std::uint8_t, 16> reserve{};
  // The dump wants part index 9 first, then 0 to 8, then 10 to 15. slot_of below is the inverse of
  // this table, so change both together.
  const std::size_t reserve_order[] = {9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15};
  for (std::size_t i = 0; i < 16; ++i) reserve[i] = part(reserve_order[i])[0x79];
  m.push_back(gs({0x40, 0x01, 0x10}, 0, reserve));
  const std::size_t slot_of[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 10, 11, 12, 13, 14, 15};
  for (std::size_t i = 0; i < 16; ++i) {
    const Bytes n = nibbles(gs_part(part(i)));
    // A part fills 0xE0 = 224 addresses, one per nibble. Part 0 goes to slot 1: 0x90 + 0xE0 = 368
    // = 2 * 128 + 112, address 48 02 70. Its nibbles go out as 128 and 96.
    const std::size_t at = 0x90 + 0xE0 * slot_of[i];
    m.push_back(gs({0x48, 0x00, 0x00}, at, FamilyBytes(n).first(128)));
    m.push_back(gs({0x48, 0x00, 0x00}, at + 128, FamilyBytes(n).subspan(128)));
  }
  const int field_area[] = {0x02, 0x06, 0x08, 0x0A};  // level, pan, reverb, chorus
  for (std::size_t map = 0; map < 2; ++map)
    for (std::size_t q = 0; q < 4; ++q) {
      std::array<std::uint8_t, 128> keys{};
      // The file has four bytes per key, for keys 27 to 108 only; the others stay 0. Key 60 with q
      // = 1 lies 4 * 33 + 1 = 133 bytes into its map.
      for (std::size_t k = 27; k <= 108; ++k) keys[k] = f[C::kGsdDrums + C::kGsdDrumSize * map + 4 * (k - 27) + q];
      const Bytes n = nibbles(keys);
      const int hh = field_area[q] + (map == 1 ? 0x10 : 0);
      m.push_back(gs({0x49, hh, 0x00}, 0, FamilyBytes(n).first(128)));
      m.push_back(gs({0x49, hh + 1, 0x00}, 0, FamilyBytes(n).subspan(128)));
    }
  // Nibbles always pass, so this test decides on the values sent whole: master settings, reverb,
  // chorus and reserve.
  if (!all_seven_bit(m)) {
    r.problem = ControlProblem::data_byte;
    m.clear();
  }
  return r;
}

std::int64_t place_control_tracks(std::vector<ControlTrack>& tracks, int division, int tempo, int numerator,
                                  int denominator) {
  // Limited to 24 bits, the size of a MIDI tempo value: tempo 120 gives 500,000, and 3 or less is
  // capped at 16,777,215.
  const std::int64_t quarter_us = std::clamp<std::int64_t>(60'000'000 / std::max(tempo, 1), 1, 0xFFFFFF);
  std::int64_t end = 0;
  for (ControlTrack& t : tracks) {
    t.ticks.clear();
    std::int64_t at = 0;
    for (const Dt1& m : t.messages) {
      t.ticks.push_back(at);
      const std::int64_t need_us = static_cast<std::int64_t>(m.bytes.size()) * kWireUsPerByte + m.wait_us;
      // Rounded up so that the next message never comes too early. The GS reset at division 48 and
      // tempo 120 needs 11 * 320 + 50,000 = 53,520 us, about 5.1 ticks, and gets 6.
      at += std::max<std::int64_t>(1, (need_us * division + quarter_us - 1) / quarter_us);
    }
    end = std::max(end, at);
  }
  const bool valid = numerator >= 1 && denominator >= 1 && (denominator & (denominator - 1)) == 0;
  const std::int64_t num = valid ? numerator : 4, den = valid ? denominator : 4;
  const std::int64_t bar = std::max<std::int64_t>(1, (std::int64_t{4} * division * num + den - 1) / den);
  // With bars of 192 ticks an end at 200 gives 384. With no messages the end is 0 and one bar is
  // still returned. The caller has to compare the result with kLeadInLimit.
  return std::max<std::int64_t>(1, (end + bar - 1) / bar) * bar;
}

}  // namespace sqrp::smf
