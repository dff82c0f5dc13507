// Control files (CM6, GSD) sent before the song: every DT1 message checked
// against the file offsets and addresses of the setups, the GS parts and
// drums against a bulk image built here, and the lead-in's ticks and length.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "rcp_family_support.h"

namespace {

using namespace test::family;
using test::family::build;
using test::family::Bytes;
using sqrp::api::ControlFileBytes;
using sqrp::api::ControlFileSlot;

// The positions in bytes are used throughout: 1 is the maker, 3 the model, 4 the command and 5 to
// 7 the address. Data start at 8, and the checksum and F7 are the last two.
struct Sysex {
  long tick;
  Bytes bytes;  // F0 to F7
};

// The exclusives of one track of a listing.
std::vector<Sysex> sysex_of(const std::string& track) {
  std::vector<Sysex> out;
  // Each line is a tick, a kind and its values. Lines of another kind, such as names, ports and
  // notes, are skipped, so an index into the result counts exclusives only.
  std::istringstream in(track);
  std::string l;
  while (std::getline(in, l)) {
    std::istringstream words(l);
    long tick;
    std::string kind;
    words >> tick >> kind;
    if (kind != "sysex") continue;
    Sysex s{tick, {}};
    std::string hex;
    while (words >> hex) s.bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex, nullptr, 16)));
    out.push_back(s);
  }
  return out;
}

// A song of one note at tick 0 naming the control files.
Song named(Layout l, const std::string& cm6, const std::string& gsd, const std::string& gsd_b = "") {
  // The step of 48 is one quarter at timebase 48. With no lead-in the track therefore ends at tick
  // 48, and with one at the lead-in plus 48.
  Song s = one_track(l, {ev(l, 60, 48, 40, 100)});
  s.cm6 = cm6;
  s.gsd = gsd;
  s.gsd_b = gsd_b;
  return s;
}

// The ticks a message needs at 120 BPM and timebase 48: its wire time of
// 320 us a byte and the wait the module needs after it, rounded up.
long need(const Bytes& m, long division = 48, long quarter_us = 500000) {
  // The wait for any message not picked out below. Model and first address byte decide the others,
  // so the order of the tests matters only within a model.
  long wait = 20000;
  if (m[3] == 0x16 && m[5] == 0x7F) wait = 420000;                   // MT-32 reset
  else if (m[3] == 0x16 && m[5] >= 0x01 && m[5] <= 0x20) wait = 40000;  // MT-32 memory and temporary areas
  else if (m[3] == 0x42 && m[5] == 0x40 && m[6] == 0x00 && m[7] == 0x7F) wait = 50000;  // GS reset
  // An MT-32 reset of 11 bytes takes 3520 + 420000 us, which is 40.66 ticks and so 41. Adding
  // quarter_us - 1 before dividing rounds up, and the minimum of one tick keeps two messages off
  // the same tick.
  const long us = static_cast<long>(m.size()) * 320 + wait;
  return std::max(1L, (us * division + quarter_us - 1) / quarter_us);
}

// Ten bytes is a DT1 message without data: five to the command, three of address, the checksum and
// F7. Shorter ones must stop the check, because fixed positions are read next.
void expect_checksums(const std::vector<Sysex>& messages) {
  for (const Sysex& m : messages) {
    ASSERT_GE(m.bytes.size(), 10u);
    EXPECT_EQ(m.bytes[1], 0x41);
    EXPECT_EQ(m.bytes[4], 0x12);
    int sum = 0;
    // The sum takes in the checksum but not the F7, so a right message gives a multiple of 128.
    // For 40 00 7F 00 41 it is 256.
    for (std::size_t i = 5; i + 1 < m.bytes.size(); ++i) sum += m.bytes[i];
    EXPECT_EQ(sum % 128, 0);
  }
}

// Address plus a 14-bit offset in its low two bytes.
std::array<int, 3> at(int a1, int a2, int a3, std::size_t n) {
  // Addresses have seven bits a byte, so an offset carries at 128: 246 is 1 x 128 + 118, which
  // turns 04 00 00 into 04 01 76. There is no carry into the first byte; an offset has to stay
  // within its area.
  const int v = (a2 << 7 | a3) + static_cast<int>(n);
  return {a1, v >> 7, v & 0x7F};
}

TEST(ControlFiles, Cm6AreasGoToTheirAddressesInOrder) {
  const Bytes cm6 = cm6_file(7);
  const auto r = play(build(named(Layout::rcp, "TEST.CM6", "")), {{ControlFileSlot::cm6, cm6}});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(warnings_of(r), "");
  const std::string listing = read_strictly(r.midi);
  const std::vector<Sysex> m = sysex_of(track_of(listing, 1));
  // One reset and the 102 areas listed below.
  ASSERT_EQ(m.size(), 103u);
  EXPECT_EQ(m[0].bytes, (Bytes{0xF0, 0x41, 0x10, 0x16, 0x12, 0x7F, 0x00, 0x00, 0x00, 0x01, 0xF7}));
  expect_checksums(m);
  // Where each message's data come from and where they go.
  struct Area {
    std::array<int, 3> address;
    std::size_t offset, size;
  };
  // The list is in sending order, not in file order, since it is compared with the messages one by
  // one.
  std::vector<Area> areas{{{0x10, 0, 0}, 0x80, 0x17}};
  // The blocks lie 256 bytes apart in the file, but only the first 246 of each are sent. 256 bytes
  // are two steps of the middle address byte, hence 2 * t.
  for (std::size_t t = 0; t < 64; ++t) areas.push_back({{0x08, static_cast<int>(2 * t), 0}, 0x0E34 + 256 * t, 246});
  // This and the next entry are one run of 340 bytes, split at 256: 03 01 10 plus 256 is 03 03 10.
  // The 144 bytes before it in the file, from 0xA0, are sent after it.
  areas.push_back({{0x03, 0x01, 0x10}, 0x130, 256});
  areas.push_back({{0x03, 0x03, 0x10}, 0x230, 84});
  areas.push_back({{0x03, 0x00, 0x00}, 0xA0, 144});
  // These blocks have no gaps, neither in the file nor in the addresses, so both go up by 246.
  for (std::size_t p = 0; p < 8; ++p) areas.push_back({at(0x04, 0, 0, 246 * p), 0x284 + 246 * p, 246});
  for (std::size_t i = 0; i < 8; ++i) areas.push_back({at(0x05, 0, 0, 128 * i), 0xA34 + 128 * i, 128});
  areas.push_back({{0x50, 0, 0}, 0x4E34, 126});
  for (std::size_t i = 0; i < 16; ++i) areas.push_back({at(0x51, 0, 0, 152 * i), 0x4EB2 + 152 * i, 152});
  // The last area ends at 0x5832 + 17 = 0x5843, which is the shortest length a CM6 file can have
  // and still be sent.
  areas.push_back({{0x52, 0, 0}, 0x5832, 17});
  ASSERT_EQ(areas.size(), 102u);
  // Entry 0 is the system area, 1 to 64 the timbres and 65 to 67 the three pieces at 03, so the
  // parts begin at 68. These two checks guard the list itself against a slip in its arithmetic.
  EXPECT_EQ(areas[69].address, (std::array<int, 3>{0x04, 0x01, 0x76}));     // part 2's timbre, as the setup map says
  EXPECT_EQ(areas[86].address, (std::array<int, 3>{0x51, 0x01, 0x18}));     // the CM-32P patches at file offset 0x4F4A
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const Bytes& b = m[i + 1].bytes;
    Bytes expected{0xF0, 0x41, 0x10, 0x16, 0x12, static_cast<std::uint8_t>(areas[i].address[0]),
                   static_cast<std::uint8_t>(areas[i].address[1]), static_cast<std::uint8_t>(areas[i].address[2])};
    expected.insert(expected.end(), cm6.begin() + static_cast<std::ptrdiff_t>(areas[i].offset),
                    cm6.begin() + static_cast<std::ptrdiff_t>(areas[i].offset + areas[i].size));
    // The checksum and F7 are cut off before comparing; the checksums were verified above.
    ASSERT_EQ(Bytes(b.begin(), b.end() - 2), expected) << "message " << i + 1;
  }
}

// The GS bulk image of one part, written from the table of the setup's fields.
std::array<std::uint8_t, 112> part_image(const Bytes& g, std::size_t block) {
  // The sixteen blocks of 0x7A bytes begin at 0x36 and end at 0x7D6, where the drum maps start.
  const std::uint8_t* b = g.data() + 0x36 + 0x7A * block;
  std::array<std::uint8_t, 112> o{};
  o[0] = b[0];
  o[1] = b[1];
  for (int i = 0; i < 8; ++i) {
    // Sixteen switches, one to a byte in the file, become two bytes of bits. The first switch of
    // each eight goes to bit 7.
    o[2] = static_cast<std::uint8_t>(o[2] | (b[3 + i] & 1) << (7 - i));
    o[3] = static_cast<std::uint8_t>(o[3] | (b[0x0B + i] & 1) << (7 - i));
  }
  o[4] = b[2];
  // Bit 4 is not stored in the file: it is set whenever the rhythm map in bits 5 and 6 is not 0.
  // With b[0x13] = 1, map 2 and b[0x14] = 0 the byte is 80 + 40 + 10 = 0xD0.
  o[5] = static_cast<std::uint8_t>((b[0x13] & 1) << 7 | (b[0x15] & 3) << 5 | (b[0x15] ? 1 << 4 : 0) | (b[0x14] & 3));
  o[6] = b[0x16];
  o[7] = static_cast<std::uint8_t>((b[0x17] & 15) << 4 | (b[0x18] & 15));
  o[8] = b[0x19];
  // The three bytes from 0x1A to 0x1C go into the image in reverse order.
  o[9] = b[0x1C];
  o[10] = b[0x1B];
  o[11] = b[0x1A];
  o[12] = b[0x1D];
  o[13] = b[0x1E];
  for (int i = 0; i < 10; ++i) o[static_cast<std::size_t>(14 + i)] = b[0x21 + i];
  for (int i = 0; i < 12; ++i) o[static_cast<std::size_t>(0x1A + i)] = b[0x2B + i];
  // These two come earlier in the file than the 22 bytes copied just above, but follow them in the
  // image.
  o[0x26] = b[0x1F];
  o[0x27] = b[0x20];
  for (int c = 0; c < 6; ++c) {
    std::size_t k = static_cast<std::size_t>(0x28 + 12 * c);
    for (int i = 0; i < 11; ++i) {
      // Each group of 11 file bytes fills 12 image bytes. The extra one goes in before the fourth:
      // 0x40 in the third and fourth groups, 0 in the others. Six groups of 12 from 0x28 fill the
      // image to its end at 112.
      if (i == 3) o[k++] = c == 2 || c == 3 ? 0x40 : 0;
      o[k++] = b[0x37 + 11 * c + i];
    }
  }
  return o;
}

TEST(ControlFiles, GsdBecomesTheBulkImageOfItsPartsAndDrums) {
  Bytes gsd = gsd_file(11);
  // Different values in each block make a change of order visible, as the part order of the
  // messages is not that of the file.
  for (std::size_t i = 0; i < 16; ++i) gsd[0x36 + 0x7A * i + 0x79] = static_cast<std::uint8_t>(i + 1);  // voice reserve
  const auto r = play(build(named(Layout::rcp, "", "TEST.GSD")), {{ControlFileSlot::gsd, gsd}});
  ASSERT_EQ(r.status, 0);
  const std::vector<Sysex> m = sysex_of(track_of(read_strictly(r.midi), 1));
  // 1 reset, 1 + 3 + 15 + 1 messages for the common settings, 32 for the parts (two each) and 16
  // for the drum maps.
  ASSERT_EQ(m.size(), 69u);
  expect_checksums(m);
  EXPECT_EQ(m[0].bytes, (Bytes{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}));
  // System, reverb and chorus: one message a documented address, then the voice reserve.
  EXPECT_EQ(Bytes(m[1].bytes.begin() + 5, m[1].bytes.end() - 2), (Bytes{0x40, 0, 0, gsd[0x20], gsd[0x21], gsd[0x22], gsd[0x23]}));
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(Bytes(m[2 + i].bytes.begin() + 5, m[2 + i].bytes.end() - 2),
              (Bytes{0x40, 0, static_cast<std::uint8_t>(4 + i), gsd[0x24 + i]}));
  // The addresses run from 30 to 36 and from 38 to 3F. 37 is left out, though the file bytes go on
  // without a gap, so the base moves up by one from the eighth value.
  for (std::size_t i = 0; i < 15; ++i)
    EXPECT_EQ(Bytes(m[5 + i].bytes.begin() + 5, m[5 + i].bytes.end() - 2),
              (Bytes{0x40, 1, static_cast<std::uint8_t>((i < 7 ? 0x30 : 0x31) + i), gsd[0x27 + i]}));
  // The block of channel 10 comes first, then those of 1 to 9 and 11 to 16.
  EXPECT_EQ(Bytes(m[20].bytes.begin() + 5, m[20].bytes.end() - 2),
            (Bytes{0x40, 1, 0x10, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16}));
  // The 48 and 49 areas, put together from the messages, against the image built here.
  std::map<int, std::uint8_t> image48, image49;
  for (std::size_t i = 21; i < m.size(); ++i) {
    const Bytes& b = m[i].bytes;
    // Messages are collected by address, so this check does not depend on how an area was cut into
    // messages.
    std::map<int, std::uint8_t>& image = b[5] == 0x48 ? image48 : image49;
    ASSERT_TRUE(b[5] == 0x48 || b[5] == 0x49);
    int address = b[6] << 7 | b[7];
    for (std::size_t k = 8; k + 2 < b.size(); ++k) image[address++] = b[k];
  }
  // Indexing a missing address in a map gives 0, which could pass for a real value below; the
  // total size makes sure that nothing is missing or extra.
  EXPECT_EQ(image48.size() + image49.size(), 5632u);  // 16 parts of 224 nibbles, 2 maps of 4 fields of 256
  // The tenth block takes slot 0 and the nine before it move up by one. The first block thus
  // starts at 0x90 + 0xE0 = 0x170, which is written 02 70 in seven-bit bytes.
  const std::size_t slot_of[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 10, 11, 12, 13, 14, 15};
  for (std::size_t p = 0; p < 16; ++p) {
    const auto part = part_image(gsd, p);
    for (std::size_t k = 0; k < 112; ++k) {
      const int n = static_cast<int>(0x90 + 0xE0 * slot_of[p] + 2 * k);
      ASSERT_EQ(image48[n], part[k] >> 4) << "part " << p << " byte " << k;
      ASSERT_EQ(image48[n + 1], part[k] & 15) << "part " << p << " byte " << k;
    }
  }
  for (int map = 0; map < 2; ++map)
    for (int q = 0; q < 4; ++q)
      for (int key = 0; key < 128; ++key) {
        const int area = (std::array<int, 4>{0x02, 0x06, 0x08, 0x0A}[static_cast<std::size_t>(q)] + 0x10 * map) << 7;
        // The file has four bytes a key for keys 27 to 108 only; the keys outside that range must
        // be sent as 0. The second map begins 0x14C bytes after the first.
        const int v = key >= 27 && key <= 108 ? gsd[static_cast<std::size_t>(0x7D6 + 0x14C * map + 4 * (key - 27) + q)] : 0;
        ASSERT_EQ(image49[area + 2 * key], v >> 4);
        ASSERT_EQ(image49[area + 2 * key + 1], v & 15);
      }
}

TEST(ControlFiles, GsdSingleFields) {
  Bytes gsd = gsd_file(3);
  // Clears the part blocks alone, so the bytes checked below come from the three fields set here.
  // The drum maps after 0x7D6 keep their values for the last check.
  std::fill(gsd.begin() + 0x36, gsd.begin() + 0x7D6, 0);
  gsd[0x36 + 0x03] = 1;                 // channel 1: the first receive switch
  gsd[0x36 + 0x15] = 2;                 // rhythm map 2
  gsd[0x36 + 0x13] = 1;                 // mono
  const auto r = play(build(named(Layout::rcp, "", "A.GSD")), {{ControlFileSlot::gsd, gsd}});
  const std::vector<Sysex> m = sysex_of(track_of(read_strictly(r.midi), 1));
  // Channel 1's first message at 48 02 70; its byte 0x02 (0x80) as nibbles 8, 0; byte 0x05 with high nibble 0xD.
  const Bytes& ch1 = m[21].bytes;
  EXPECT_EQ(Bytes(ch1.begin() + 5, ch1.begin() + 8), (Bytes{0x48, 0x02, 0x70}));
  // Data start at byte 8 of the message and each image byte takes two nibbles, so image byte 2 is
  // at 8 + 4.
  EXPECT_EQ(ch1[8 + 4], 8);
  EXPECT_EQ(ch1[8 + 5], 0);
  EXPECT_EQ(ch1[8 + 10], 0xD);
  // The 224 nibbles of a part go out as 128 and 96, each with ten bytes of frame around them.
  EXPECT_EQ(ch1.size(), 128u + 10u);
  EXPECT_EQ(m[22].bytes.size(), 96u + 10u);
  // Channel 10's block at 48 01 10, channel 16's at 48 1B 30; drum map 2's level at 49 12 00.
  EXPECT_EQ(Bytes(m[21 + 18].bytes.begin() + 5, m[21 + 18].bytes.begin() + 8), (Bytes{0x48, 0x01, 0x10}));
  // Parts are sent in file order with two messages each, so block 9 starts 18 messages after the
  // first and block 15 starts 30 after it, whatever their addresses.
  EXPECT_EQ(Bytes(m[21 + 30].bytes.begin() + 5, m[21 + 30].bytes.begin() + 8), (Bytes{0x48, 0x1B, 0x30}));
  // The 32 part messages fill 21 to 52. A drum map takes eight messages, so the second map starts
  // at 53 + 8.
  EXPECT_EQ(Bytes(m[53 + 8].bytes.begin() + 5, m[53 + 8].bytes.begin() + 8), (Bytes{0x49, 0x12, 0x00}));
  EXPECT_EQ(m[53 + 8].bytes[8 + 54], gsd[0x7D6 + 0x14C] >> 4);  // key 27 at nibble 54
}

// A note_at of 0 leaves the place to the computed lead-in alone; the other values are worked out
// by hand as a second opinion on that computation.
struct LeadCase {
  int timebase, tempo, numerator, denominator, step_offset;
  bool cm6, gsd;
  long note_at;  // where the song's note goes
};

TEST(ControlFiles, TheLeadInIsWholeBarsOfTheMessagesNeeds) {
  const LeadCase cases[] = {
      {48, 120, 4, 4, 0, false, false, 0},  {48, 120, 4, 4, 0, true, false, 1152},
      {48, 120, 4, 4, 0, false, true, 576}, {48, 120, 4, 4, 0, true, true, 1152 + 192 * 2},
      {48, 120, 3, 4, 0, true, false, 1152}, {480, 240, 4, 4, 0, true, false, 0},
      {48, 120, 4, 4, -10, true, false, 1142}, {48, 120, 0, 4, 0, false, true, 576},
  };
  const Bytes cm6 = cm6_file(5), gsd = gsd_file(5);
  for (const LeadCase& c : cases) {
    Song s = named(Layout::rcp, c.cm6 ? "X.CM6" : "", c.gsd ? "X.GSD" : "");
    s.timebase = c.timebase;
    s.tempo = c.tempo;
    s.numerator = c.numerator;
    s.denominator = c.denominator;
    // The offset is stored as one signed byte, so -10 goes in as 0xF6. It shifts the note but not
    // the lead-in: 1152 - 10 = 1142.
    s.tracks[0].step_offset = c.step_offset & 0xFF;
    s.track_count = 18;
    std::vector<ControlFileBytes> files;
    if (c.cm6) files.push_back({ControlFileSlot::cm6, cm6});
    if (c.gsd) files.push_back({ControlFileSlot::gsd, gsd});
    const auto r = play(build(s), files);
    ASSERT_EQ(r.status, 0);
    const std::string listing = read_strictly(r.midi);
    const bool controls = c.cm6 || c.gsd;
    // Control messages have a track of their own before the song's, which moves the song from
    // track 1 to track 2.
    const std::string song_track = track_of(listing, controls ? 2 : 1);
    // Expected lead-in: the needs added up, in whole bars.
    long total = 0, last = -1;
    if (controls) {
      const std::vector<Sysex> m = sysex_of(track_of(listing, 1));
      EXPECT_EQ(m.size(), (c.cm6 ? 103u : 0u) + (c.gsd ? 69u : 0u));
      if (c.gsd) {
        EXPECT_EQ(m[0].bytes[3], 0x42);  // the GS setup first
      }
      const long quarter = 60000000L / c.tempo;
      for (const Sysex& x : m) {
        EXPECT_GE(x.tick, last < 0 ? 0 : last);
        // Each message starts exactly when the needs of those before it are over, so the setup is
        // sent without gaps or overlaps.
        EXPECT_EQ(x.tick, total);
        total += need(x.bytes, c.timebase, quarter);
        last = x.tick;
      }
      if (c.cm6 && !c.gsd && c.timebase == 48) {
        EXPECT_EQ(total, 1133);
      }
      if (c.gsd && !c.cm6) {
        EXPECT_EQ(total, 386);
      }
      const long bar = c.numerator ? 4L * c.timebase * c.numerator / c.denominator : 4L * c.timebase;
      // Rounds up to whole bars so that the song's bar lines stay in place. In 4/4 at timebase 48
      // a bar is 192 ticks: 1133 becomes 6 bars or 1152, and 386 becomes 3 bars or 576. A
      // numerator of 0 counts as 4/4.
      const long lead = (total + bar - 1) / bar * bar;
      // The listing ends with a newline, so the search for the start of the last line begins one
      // character before it. The control track must last for the whole lead-in, not just to its
      // last message.
      EXPECT_EQ(track_of(listing, 1).substr(track_of(listing, 1).rfind('\n', track_of(listing, 1).size() - 2) + 1),
                std::to_string(lead) + " end\n");
      if (c.note_at != 0) {
        EXPECT_EQ(c.note_at, lead + c.step_offset);
      }
      EXPECT_EQ(song_track.substr(0, song_track.find(' ')), std::to_string(lead + c.step_offset));
    } else {
      EXPECT_EQ(song_track, "0 note ch=0 key=60 vel=100 dur=40\n48 end\n");
    }
    // The header tempo only, and the header's time signature.
    const std::string conductor = track_of(listing, 0);
    EXPECT_EQ(conductor.find("tempo"), conductor.rfind("tempo"));
    if (c.numerator == 3) {
      EXPECT_NE(conductor.find("timesig 3/4"), std::string::npos);
    }
  }
}

TEST(ControlFiles, A36TrackSongSendsThePortBSetupOnItsOwnTrack) {
  // The two setups go to different ports and run side by side. The lead-in is that of one setup,
  // 576 ticks; sent one after the other they would need 772 ticks, or five bars.
  const auto r = play(build(named(Layout::g36, "", "A.GSD", "B.GSD")),
                      {{ControlFileSlot::gsd, gsd_file(1)}, {ControlFileSlot::gsd_port_b, gsd_file(2)}});
  ASSERT_EQ(r.status, 0);
  const std::string listing = read_strictly(r.midi);
  const std::string a = track_of(listing, 1), b = track_of(listing, 2), song = track_of(listing, 3);
  EXPECT_EQ(a.substr(0, a.find("sysex")), "0 name \"A.GSD\"\n0 port 0\n0 ");
  EXPECT_EQ(b.substr(0, b.find("sysex")), "0 name \"B.GSD\"\n0 port 1\n0 ");
  EXPECT_EQ(sysex_of(a).size(), 69u);
  EXPECT_EQ(sysex_of(b).size(), 69u);
  EXPECT_EQ(sysex_of(b)[0].bytes, sysex_of(a)[0].bytes);  // each with its GS reset
  // The song's track has no lead-in messages, only its port at tick 0 and its note at 576.
  EXPECT_EQ(song, "0 port 0\n576 note ch=0 key=60 vel=100 dur=40\n624 end\n");
}

TEST(ControlFiles, NamesAreCleanedAndTheInterfaceSaysThem) {
  struct Case {
    std::string field, name;
  } cases[] = {
      {"test.cm6", "test.cm6"},     {"  TEST.CM6  ", "TEST.CM6"}, {"..\\TEST.CM6", "TEST.CM6"},
      {"SUB/TEST.CM6", "TEST.CM6"}, {"A:B.CM6", "B.CM6"},         {"ABCDEFGHIJKL.CM6", "ABCDEFGHIJKL.CM6"},
      // A Shift-JIS character whose second byte is 0x5C ("表" is 95 5C) is not a separator.
      {"\x95\x5C.CM6", "\x95\x5C.CM6"},
  };
  // Folder and drive parts are cut off and outer spaces trimmed, while case and length stay as
  // they are in the song. No control file is needed for this: the names come from the song alone.
  for (const Case& c : cases) {
    const auto info = sqrp::api::rcp_family_info(build(named(Layout::rcp, c.field, "")));
    ASSERT_EQ(info.control_files.size(), 1u) << c.field;
    EXPECT_EQ(info.control_files[0].slot, ControlFileSlot::cm6);
    EXPECT_EQ(info.control_files[0].name, c.name);
  }
  const auto info = sqrp::api::rcp_family_info(build(named(Layout::rcp, "\x95\x5C.CM6", "")));
  EXPECT_EQ(info.control_files[0].utf8, "表.CM6");
  // The slots are listed in a fixed order, CM6 first, then the GSD and the one for port B. A name
  // left empty gives no entry, as the last line of the test shows.
  const auto g36 = sqrp::api::rcp_family_info(build(named(Layout::g36, "M.CM6", "A.GSD", "B.GSD")));
  ASSERT_EQ(g36.control_files.size(), 3u);
  EXPECT_EQ(g36.control_files[0].name, "M.CM6");
  EXPECT_EQ(g36.control_files[1].name, "A.GSD");
  EXPECT_EQ(g36.control_files[2].slot, ControlFileSlot::gsd_port_b);
  EXPECT_TRUE(sqrp::api::rcp_family_info(build(named(Layout::rcp, "", ""))).control_files.empty());
}

TEST(ControlFiles, MissingOrInvalidFilesAreWarningsAndTheOthersStillPlay) {
  Bytes wrong_magic = cm6_file(1);
  wrong_magic[0] = 'X';
  // 0x5842 is one byte less than the areas need, so the file is refused as a whole instead of
  // being sent in part.
  const Bytes short_cm6 = cm6_file(1, 0x5842), a_gsd = gsd_file(1), other_gsd = gsd_file(2);
  struct Case {
    std::vector<ControlFileBytes> files;
    std::string warning;
  } cases[] = {
      {{}, "rcp_control_file_missing: Warning! MIDI file: the CM6 control file <T.CM6> is not there; the song plays without it.\n"},
      {{{ControlFileSlot::cm6, wrong_magic}},
       "rcp_control_file_wrong_kind: Warning! MIDI file: the CM6 control file <T.CM6> is not a control file of that kind; the song plays without it.\n"},
      {{{ControlFileSlot::cm6, a_gsd}},
       "rcp_control_file_wrong_kind: Warning! MIDI file: the CM6 control file <T.CM6> is not a control file of that kind; the song plays without it.\n"},
      {{{ControlFileSlot::cm6, short_cm6}},
       "rcp_control_file_too_short: Warning! MIDI file: the CM6 control file <T.CM6> is too short; the song plays without it.\n"},
  };
  for (Case& c : cases) {
    // A good GSD goes with each faulty CM6. Its 69 messages below, with no reset or data of the
    // CM6 among them, show that one bad file does not stop the other.
    c.files.push_back({ControlFileSlot::gsd, other_gsd});
    const auto r = play(build(named(Layout::rcp, "T.CM6", "T.GSD")), c.files);
    ASSERT_EQ(r.status, 0);
    // Compares the full text, so a warning about the good GSD would fail here as well.
    EXPECT_EQ(warnings_of(r), c.warning);
    const std::string listing = read_strictly(r.midi);
    EXPECT_EQ(sysex_of(track_of(listing, 1)).size(), 69u);  // the GSD still sent
  }
  // A CM6 a few bytes short of its full size, with another model name: sent, with warnings.
  Bytes odd = cm6_file(1, 0x5843);
  // The model name is read at 0x12 and does not decide whether the file is used; the magic at its
  // start does.
  std::copy_n("XX-99", 5, odd.begin() + 0x12);
  const auto r = play(build(named(Layout::rcp, "T.CM6", "")), {{ControlFileSlot::cm6, odd}});
  EXPECT_EQ(warnings_of(r),
            "rcp_control_file_odd_model: Warning! MIDI file: the CM6 control file <T.CM6> names a model other than MT-32 or CM-64.\n"
            "rcp_control_file_short_tail: Warning! MIDI file: the CM6 control file <T.CM6> lacks its last few bytes.\n");
  // The full count: at 0x5843 bytes the last area is still complete, so the missing tail costs no
  // message.
  EXPECT_EQ(sysex_of(track_of(read_strictly(r.midi), 1)).size(), 103u);
}

TEST(ControlFiles, TurnedOffTheSongPlaysAsWithoutThem) {
  const Song with = named(Layout::rcp, "T.CM6", "T.GSD");
  Song without = with;
  without.cm6 = without.gsd = "";
  // Both files are valid and handed over, so it is the last argument alone that keeps them out.
  // Each name still gets its warning.
  const auto r = play(build(with), {{ControlFileSlot::cm6, cm6_file(1)}, {ControlFileSlot::gsd, gsd_file(1)}}, false);
  EXPECT_EQ(r.midi, play(build(without)).midi);
  EXPECT_EQ(warnings_of(r),
            "rcp_control_file_off: Warning! MIDI file: control files are off, so the CM6 control file <T.CM6> is not sent.\n"
            "rcp_control_file_off: Warning! MIDI file: control files are off, so the GSD control file <T.GSD> is not sent.\n");
}

}  // namespace
