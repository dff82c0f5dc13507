/*
 * Lays out whole RCP-family songs as byte vectors and uses them to exercise the converter. The
 * event helpers return single records sized for the layout, six bytes in G36 and four in 2.x;
 * callers collect them in Track::events, and build joins them behind each track header before it
 * fills in the block's length. Header fields are written in place at fixed offsets, so the header
 * has its full size from the start and only the blocks and the trailer are appended. The second
 * half prefixes such songs with a flag byte as fuzz seeds and judges what the library makes of an
 * arbitrary input of that form.
 */
#include "rcp_family_builder.h"

#include <algorithm>
#include <random>

namespace testkit::family {

namespace {

std::uint8_t u8(int v) { return static_cast<std::uint8_t>(v & 0xFF); }

// Pads the whole field first and copies the text over it, so a short text keeps its padding and a
// long one is cut at `size` with no terminator. The field must already lie inside `b`, as nothing
// grows here.
void put_text(Bytes& b, std::size_t at, std::size_t size, const std::string& text, std::uint8_t pad = ' ') {
  std::fill(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + size), pad);
  std::copy_n(text.begin(), std::min(size, text.size()), b.begin() + static_cast<std::ptrdiff_t>(at));
}
// Low byte first. Bits above the sixteenth are dropped: 0x12345 is stored as 45 23.
void put16(Bytes& b, std::size_t at, std::size_t v) {
  b[at] = u8(static_cast<int>(v & 0xFF));
  b[at + 1] = u8(static_cast<int>(v >> 8 & 0xFF));
}

}  // namespace

// Step and p1 take two bytes in G36 but one in 2.x, where a step of 0x180 keeps only 0x80.
Bytes ev(Layout layout, int code, int step, int p1, int p2) {
  if (layout == Layout::g36) return {u8(code), u8(p2), u8(step), u8(step >> 8), u8(p1), u8(p1 >> 8)};
  return {u8(code), u8(step), u8(p1), u8(p2)};
}

Bytes fc(Layout layout, int measure, int target) {
  if (layout == Layout::g36) {
    // G36 stores an event index plus 0x30, not a byte offset: target 1 gives 0x31, written as 31
    // 00.
    const int v = target + 0x30;
    return {0xFC, 0, u8(measure), u8(measure >> 8), u8(v), u8(v >> 8)};
  }
  // 2.x stores a byte offset from the start of the block: 44 header bytes plus four for each
  // event. It is a multiple of four, so its two low bits are free to carry bits 8 and 9 of the
  // measure. Target 1 in measure 0x102 gives o = 48 and the bytes FC 02 31 00.
  const int o = 44 + 4 * target;
  return {0xFC, u8(measure), u8((o & 0xFC) | (measure >> 8 & 3)), u8(o >> 8)};
}

Bytes line(Layout layout, std::initializer_list<int> data) {
  // Starting from F7 throughout supplies both the event code and the filler for missing data.
  Bytes b(layout == Layout::g36 ? 6 : 4, 0xF7);
  if (layout != Layout::g36) b[1] = 0;
  std::size_t at = layout == Layout::g36 ? 1 : 2;
  // The caller must pass no more values than fit after `at`: two in 2.x, five in G36.
  for (int d : data) b[at++] = u8(d);
  return b;
}

Bytes fd(Layout layout) { return layout == Layout::g36 ? Bytes{0xFD, 0xFD, 0xFD, 0x00, 0xFD, 0x00} : Bytes{0xFD, 0, 0, 0}; }
Bytes fe(Layout layout) { return layout == Layout::g36 ? Bytes{0xFE, 0xFE, 0xFE, 0x00, 0xFE, 0x00} : Bytes{0xFE, 0xFE, 0xFE, 0xFE}; }

Bytes build(const Song& s) {
  const bool g36 = s.layout == Layout::g36;
  const std::size_t header = g36 ? 0xC98 : 0x586, track_header = g36 ? 46 : 44;
  Bytes f(header, 0);
  // The zeros are added as characters because a literal's own terminator does not become part of
  // the string. Either magic comes to 32 bytes and so ends where the title begins, at 0x20.
  const std::string magic = g36 ? std::string("COME ON MUSIC RECOMPOSER RCP3.0") + '\0'
                                : std::string("RCM-PC98V2.0(C)COME ON MUSIC\r\n") + '\0' + '\0';
  std::copy(magic.begin(), magic.end(), f.begin());
  // G36 takes the smaller count that holds the tracks: 18 tracks give 18, 19 give 36.
  const std::size_t default_count = g36 ? (s.tracks.size() > 18 ? 36 : 18) : s.layout == Layout::r36 ? 36 : 18;
  const std::size_t count = static_cast<std::size_t>(s.track_count.value_or(static_cast<int>(default_count)));
  // Each given track gets a block even when the header's count is lower, and a count of 0 still
  // yields at least 18 blocks.
  const std::size_t blocks = std::max(s.tracks.size(), count == 0 ? std::size_t{18} : count);
  // The eight slots of 48 bytes fill the header to its end: 0xB18 + 0x180 = 0xC98 and 0x406 +
  // 0x180 = 0x586.
  const std::size_t slots = g36 ? 0xB18 : 0x406, slot_data = g36 ? 23 : 24;
  if (g36) {
    put_text(f, 0x20, 128, s.title);
    for (std::size_t i = 0; i < 12; ++i) put_text(f, 0xA0 + 30 * i, 30, s.memo[i]);
    put16(f, 0x208, count);
    put16(f, 0x20A, static_cast<std::size_t>(s.timebase));
    put16(f, 0x20C, static_cast<std::size_t>(s.tempo));
    f[0x20E] = u8(s.numerator);
    f[0x20F] = u8(s.denominator);
    f[0x210] = u8(s.key);
    f[0x211] = u8(s.bias);
    std::fill(f.begin() + 0x218, f.begin() + 0x228, 0x40);
    put_text(f, 0x298, 16, s.gsd, 0);
    put_text(f, 0x2A8, 16, s.gsd_b, 0);
    put_text(f, 0x2B8, 16, s.cm6, 0);
  } else {
    put_text(f, 0x20, 64, s.title);
    for (std::size_t i = 0; i < 12; ++i) put_text(f, 0x60 + 28 * i, 28, s.memo[i]);
    std::fill(f.begin() + 0x1B0, f.begin() + 0x1C0, 0x40);
    f[0x1C0] = u8(s.timebase);
    f[0x1C1] = u8(s.tempo);
    f[0x1C2] = u8(s.numerator);
    f[0x1C3] = u8(s.denominator);
    f[0x1C4] = u8(s.key);
    f[0x1C5] = u8(s.bias);
    put_text(f, 0x1C6, 16, s.cm6, 0);
    put_text(f, 0x1D6, 16, s.gsd, 0);
    f[0x1E6] = u8(static_cast<int>(count));
    // The 2.x timebase is split, with its low byte back at 0x1C0. A timebase of 480 (0x1E0) gives
    // E0 there and 01 here.
    f[0x1E7] = u8(s.timebase >> 8);
  }
  for (std::size_t i = 0; i < 8; ++i) {
    const std::size_t at = slots + 48 * i;
    put_text(f, at, slot_data, "");
    // The data part holds 25 bytes in G36 and 24 in 2.x. The slot's bytes must fit it, because the
    // copy below does not cut them.
    put_text(f, at + slot_data, 48 - slot_data, "", 0xF7);
    std::copy(s.slots[i].begin(), s.slots[i].end(), f.begin() + static_cast<std::ptrdiff_t>(at + slot_data));
  }
  for (std::size_t t = 0; t < blocks; ++t) {
    const Track tr = t < s.tracks.size() ? s.tracks[t] : Track{};
    Bytes b(track_header, ' ');
    // The length field in front takes four bytes in G36 and two in 2.x, which shifts the other
    // fields. The 36-byte comment then ends the header: 4 + 6 + 36 = 46, or 2 + 6 + 36 = 44.
    const std::size_t o = g36 ? 4 : 2;
    b[o] = u8(static_cast<int>(t + 1));
    b[o + 1] = t == 9 ? 0x80 : 0;
    b[o + 2] = u8(tr.channel);
    b[o + 3] = u8(tr.key_offset);
    b[o + 4] = u8(tr.step_offset);
    b[o + 5] = u8(tr.mode);
    put_text(b, o + 6, 36, tr.comment);
    // Events are copied as they are, so they must have been made for the song's own layout.
    for (const Bytes& e : tr.events) b.insert(b.end(), e.begin(), e.end());
    if (tr.end_mark) {
      const Bytes end = fe(s.layout);
      b.insert(b.end(), end.begin(), end.end());
    }
    const std::size_t length = b.size();
    // Sixteen bits are too few for a long 2.x block. Whole events keep the size a multiple of
    // four, so the two low bits carry bits 16 and 17: 0x10008 bytes are stored as 0x0009.
    const std::size_t stored = tr.stored_length.value_or(g36 ? length : ((length & 0xFFFC) | (length >> 16 & 3)));
    if (g36) {
      for (std::size_t i = 0; i < 4; ++i) b[i] = u8(static_cast<int>(stored >> (8 * i) & 0xFF));
    } else {
      put16(b, 0, stored);
    }
    f.insert(f.end(), b.begin(), b.end());
  }
  f.insert(f.end(), s.trailer.begin(), s.trailer.end());
  return f;
}

namespace {
// The C++ standard fixes the sequence of mt19937 for a given seed, so a seed names the same bytes
// on every platform.
Bytes random_fill(unsigned seed, std::size_t size) {
  std::mt19937 rng(seed);
  Bytes f(size);
  for (std::uint8_t& b : f) b = static_cast<std::uint8_t>(rng() & 0x7F);
  return f;
}
}  // namespace

Bytes cm6_file(unsigned seed, std::size_t size) {
  // Works on at least 0x80 bytes so that the fixed writes stay in range, then cuts the result to
  // `size`. A size of 0x12 therefore ends inside the head text.
  Bytes f = random_fill(seed, std::max<std::size_t>(size, 0x80));
  const std::string head = std::string("COME ON MUSIC") + '\0' + '\0' + '\0' + "R " + "MT-32   ";
  std::copy(head.begin(), head.end(), f.begin());
  f[0x1A] = 0;
  std::fill(f.begin() + 0x40, f.begin() + 0x80, ' ');
  f.resize(size);
  return f;
}

Bytes gsd_file(unsigned seed, std::size_t size) {
  // The head is 29 bytes and fits the minimum of 0x20; the resize afterwards may cut into it.
  Bytes f = random_fill(seed, std::max<std::size_t>(size, 0x20));
  const std::string head = std::string("COME ON MUSIC") + '\0' + "GS CONTROL 1.0" + '\0';
  std::copy(head.begin(), head.end(), f.begin());
  f.resize(size);
  return f;
}

}  // namespace testkit::family

#include "smf_check.h"
#include "sqrp/sqrp.h"

namespace testkit::family {

std::string check_family_input(std::span<const std::uint8_t> data) {
  if (data.empty()) return "";
  // Made on the first call and reused. The seeds are fixed, so a failing input fails again when it
  // is replayed.
  static const Bytes cm6 = cm6_file(1), gsd = gsd_file(2), gsd_b = gsd_file(3);
  const std::uint8_t flags = data[0];
  sqrp::api::RcpRequest request;
  request.song = data.subspan(1);
  request.control_files = (flags & 1) == 0;
  request.played_event_limit = 1 << 16;  // runaway repeats end soon: the fuzzer tries many
  if (flags & 2) request.control_file_bytes.push_back({sqrp::api::ControlFileSlot::cm6, cm6});
  if (flags & 4) request.control_file_bytes.push_back({sqrp::api::ControlFileSlot::gsd, gsd});
  if (flags & 8) request.control_file_bytes.push_back({sqrp::api::ControlFileSlot::gsd_port_b, gsd_b});
  const sqrp::api::RcpFamilyInfo info = sqrp::api::rcp_family_info(request.song);
  const sqrp::api::RcpResult r = sqrp::api::rcp_to_midi(request);
  // A refusal is a valid end as long as no MIDI bytes come with it.
  if (r.status == 1) return r.midi.empty() ? "" : "status 1 with a MIDI file";
  if (r.status != 0) return "status " + std::to_string(r.status);
  // Two library calls judge the same bytes and must agree: a successful conversion needs
  // rcp_family_info to call them a song.
  if (!info.is_song) return "a MIDI file of bytes that are not a song";
  for (const sqrp::api::Message& m : r.messages)
    if (m.text_en.empty() || m.id.empty()) return "a message without its text or id";
  return check_smf_structure(r.midi);
}

std::vector<std::pair<std::string, Bytes>> family_seeds() {
  std::vector<std::pair<std::string, Bytes>> seeds;
  auto add = [&](const std::string& name, std::uint8_t flags, const Song& s) {
    Bytes b{flags};
    const Bytes song = build(s);
    b.insert(b.end(), song.begin(), song.end());
    seeds.emplace_back(name, b);
  };
  for (Layout l : {Layout::rcp, Layout::r36, Layout::g36}) {
    const std::string kind = l == Layout::rcp ? "rcp" : l == Layout::r36 ? "r36" : "g36";
    Song s;
    s.layout = l;
    s.title = "seed";
    Track t;
    t.channel = 0x10;
    // The fc below points at event 1, the first note after the 0xE6 event. An event inserted
    // before that note would move the target.
    t.events = {ev(l, 0xE6, 0, 2, 0), ev(l, 60, 12, 20, 100), ev(l, 62, 12, 5, 90), fd(l),
                ev(l, 0xF9, 0, 0, 0), ev(l, 64, 6, 6, 80), ev(l, 0xF8, 3, 0, 0), fc(l, 0, 1), fd(l),
                ev(l, 0xEB, 0, 7, 100), ev(l, 0xE7, 0, 0x30, 0), ev(l, 0xF5, 0x19, 0, 0)};
    s.tracks.push_back(t);
    Track x;
    x.step_offset = 0xFE;
    x.events = {ev(l, 0xDF, 0, 0x10, 0x42), ev(l, 0xDD, 0, 0x40, 0x00), ev(l, 0xDE, 1, 0x7F, 0x00),
                ev(l, 0x98, 2, 0x11, 0x22), line(l, {0x41, 0x10}), line(l, {0x83, 0x80}), line(l, {0x81, 0x84}),
                ev(l, 0xF6, 0, 'h', 'i'), line(l, {'!', ' '}), ev(l, 0x90, 0, 1, 2), ev(l, 0xC5, 0, 0x12, 0x34),
                ev(l, 0xD1, 0, 0x10, 0x4C), ev(l, 0xD0, 0, 0x01, 0x02), ev(l, 0xD2, 0, 0x03, 0x04),
                ev(l, 0xE1, 0, 5, 3), ev(l, 0x99, 3, 0, 0), line(l, {'R', 'U'}), ev(l, 0xE5, 2, 1, 0)};
    s.tracks.push_back(x);
    s.slots[0] = {0x41, 0x10, 0x16, 0x12, 0x83, 0x10, 0x00, 0x80, 0x81, 0x84};
    add(kind + "-codes", 0, s);
    Song c = s;
    c.cm6 = "SEED.CM6";
    c.gsd = "SEED.GSD";
    c.gsd_b = l == Layout::g36 ? "SEEDB.GSD" : "";
    c.tracks.resize(1);
    // 0x0E sets bits 1 to 3, so the three generated files are handed over in each layout, and bit
    // 0 stays clear so that control files are on.
    add(kind + "-control-files", 0x0E, c);
  }
  return seeds;
}

}  // namespace testkit::family
