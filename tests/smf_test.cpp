// RCP bytes to Standard MIDI File. Songs are built byte by byte here; the
// MIDI files are read back by tests/smf_dump.py (mido) for the listings of
// hand-written cases, and by a small parser in this file for the properties
// of generated songs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "rcp_build.h"
#include "smf/smf_writer.h"
#include "support.h"

namespace {

using sqrp::smf::rcp_to_smf;
using sqrp::smf::SmfWarning;
using Kind = SmfWarning::Kind;
using namespace test::rcp;

// The track builder's default song: track 1 on channel byte 0 holding these events.
Song one_track(std::vector<Event> events, int channel = 0) {
  Song s;
  s.tracks[0].channel = channel;
  s.tracks[0].events = std::move(events);
  return s;
}

sqrp::smf::SmfResult convert(const Song& s) {
  const Bytes rcp = build(s);
  auto r = rcp_to_smf(rcp);
  if (!r) throw std::runtime_error("rcp_to_smf refused a well-formed song");
  return *r;
}

// ---- Reading through mido ----

std::string mido_dump(const Bytes& smf) {
  test::TempDir dir;
  const std::string path = dir / "song.mid";
  test::write_file(path, std::string(smf.begin(), smf.end()));
  const std::string command = "/usr/bin/python3 " SQRP_SOURCE_DIR "/tests/smf_dump.py " + path + " 2>&1";
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run smf_dump.py");
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  if (pclose(p) != 0) return "smf_dump.py failed:\n" + out;
  return out;
}

// The listing of one MTrk ("track I" up to the next track line).
std::string mido_track(const std::string& dump, int index) {
  const std::string head = "track " + std::to_string(index) + "\n";
  const std::size_t at = dump.find(head);
  if (at == std::string::npos) return "no " + head + "in:\n" + dump;
  const std::size_t end = dump.find("\ntrack ", at);
  return dump.substr(at + head.size(), end == std::string::npos ? std::string::npos : end + 1 - at - head.size());
}

std::string first_line(const std::string& dump) { return dump.substr(0, dump.find('\n')); }

// ---- Reading with a parser of our own ----

struct MidiEvent {
  long tick;
  Bytes bytes;  // status and data; F0 and the body for SysEx; FF, type and data (no length) for meta
};
struct Smf {
  int format = -1, division = 0;
  std::vector<std::vector<MidiEvent>> tracks;
  std::string error;  // empty when the structure is sound
};

// Strict reader: exact chunk lengths, end of track last in every chunk, every
// channel data byte and SysEx byte before the final F7 below 0x80.
Smf parse_smf(const Bytes& f) {
  Smf s;
  std::size_t at = 0;
  auto need = [&](std::size_t n) { return f.size() - at >= n; };
  auto u32 = [&](std::size_t i) {
    return static_cast<std::size_t>(f[i]) << 24 | static_cast<std::size_t>(f[i + 1]) << 16 |
           static_cast<std::size_t>(f[i + 2]) << 8 | f[i + 3];
  };
  auto fail = [&](const std::string& why) {
    s.error = why + " at byte " + std::to_string(at);
    return s;
  };
  if (!need(14) || std::string(f.begin(), f.begin() + 4) != "MThd" || u32(4) != 6) return fail("bad MThd");
  s.format = f[8] << 8 | f[9];
  const int count = f[10] << 8 | f[11];
  s.division = f[12] << 8 | f[13];
  at = 14;
  for (int t = 0; t < count; ++t) {
    if (!need(8) || std::string(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + 4)) != "MTrk")
      return fail("no MTrk");
    const std::size_t length = u32(at + 4);
    at += 8;
    if (!need(length)) return fail("chunk runs past the file");
    const std::size_t end = at + length;
    std::vector<MidiEvent>& events = s.tracks.emplace_back();
    long tick = 0;
    int status = 0;
    bool ended = false;
    auto vlq = [&](unsigned long& v) {
      v = 0;
      for (int i = 0; i < 4; ++i) {
        if (at >= end) return false;
        const std::uint8_t b = f[at++];
        v = v << 7 | (b & 0x7Fu);
        if (!(b & 0x80)) return true;
      }
      return false;
    };
    while (at < end) {
      if (ended) return fail("event after end of track");
      unsigned long delta = 0;
      if (!vlq(delta) || at >= end) return fail("bad delta");
      tick += static_cast<long>(delta);
      MidiEvent e{tick, {}};
      std::uint8_t b = f[at];
      if (b >= 0x80) {
        ++at;
        if (b < 0xF0) status = b;
      } else if (status == 0) {
        return fail("running status with no status");
      } else {
        b = static_cast<std::uint8_t>(status);
      }
      e.bytes.push_back(b);
      if (b == 0xFF || b == 0xF0) {
        if (b == 0xFF) {
          if (at >= end) return fail("short meta");
          e.bytes.push_back(f[at++]);
        }
        unsigned long n = 0;
        if (!vlq(n) || end - at < n) return fail("bad length");
        e.bytes.insert(e.bytes.end(), f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + n));
        at += n;
        if (b == 0xF0) {
          if (n == 0 || e.bytes.back() != 0xF7) return fail("SysEx without F7");
          for (std::size_t i = 1; i + 1 < e.bytes.size(); ++i)
            if (e.bytes[i] >= 0x80) return fail("SysEx byte of 0x80 or more");
        }
        if (b == 0xFF && e.bytes[1] == 0x2F) {
          if (n != 0) return fail("end of track with data");
          ended = true;
        }
      } else if (b >= 0x80 && b < 0xF0) {
        const std::size_t n = (b & 0xF0) == 0xC0 || (b & 0xF0) == 0xD0 ? 1 : 2;
        if (end - at < n) return fail("short channel message");
        for (std::size_t i = 0; i < n; ++i) {
          if (f[at] >= 0x80) return fail("data byte of 0x80 or more");
          e.bytes.push_back(f[at++]);
        }
      } else {
        return fail("unexpected status");
      }
      events.push_back(std::move(e));
    }
    if (!ended) return fail("no end of track");
  }
  if (at != f.size()) return fail("bytes after the last chunk");
  return s;
}

struct Note {
  long start;
  int channel, key, velocity;
  long duration;
  auto operator<=>(const Note&) const = default;
};

// Notes of one track, ons paired with offs per channel and key. A second on
// of a sounding key or an off of a silent one is an error.
std::vector<Note> notes_of(const std::vector<MidiEvent>& track, std::string& error) {
  std::map<std::pair<int, int>, Note> sounding;
  std::vector<Note> notes;
  for (const MidiEvent& e : track) {
    const int kind = e.bytes[0] & 0xF0, ch = e.bytes[0] & 0x0F;
    if (kind != 0x80 && kind != 0x90) continue;
    const std::pair<int, int> k{ch, e.bytes[1]};
    if (kind == 0x90 && e.bytes[2] > 0) {
      if (sounding.count(k)) error += "double on at " + std::to_string(e.tick) + "\n";
      sounding[k] = {e.tick, ch, e.bytes[1], e.bytes[2], 0};
    } else {
      auto it = sounding.find(k);
      if (it == sounding.end()) {
        error += "stray off at " + std::to_string(e.tick) + "\n";
        continue;
      }
      it->second.duration = e.tick - it->second.start;
      notes.push_back(it->second);
      sounding.erase(it);
    }
  }
  if (!sounding.empty()) error += "unclosed notes\n";
  std::sort(notes.begin(), notes.end());
  return notes;
}

std::vector<MidiEvent> of_type(const std::vector<MidiEvent>& track, std::uint8_t first, int second = -1) {
  std::vector<MidiEvent> out;
  for (const MidiEvent& e : track)
    if (e.bytes[0] == first && (second < 0 || e.bytes[1] == second)) out.push_back(e);
  return out;
}

long end_of(const std::vector<MidiEvent>& track) { return track.back().tick; }

std::string warnings_text(const std::vector<SmfWarning>& ws) {
  std::string s;
  for (const SmfWarning& w : ws)
    s += std::to_string(static_cast<int>(w.kind)) + "@" + std::to_string(w.track) + ":" + std::to_string(w.tick) + " ";
  return s;
}

// =====================================================================
// Listings read by mido, each expected line worked out from the events.
// =====================================================================

// The conductor track: title cut at its zero byte, memo lines, signatures,
// the header tempo and every E7, with the later track winning at one tick.
TEST(SmfConductor, TextSignaturesAndTempoChanges) {
  Song s;
  s.timebase = 96;
  s.tempo = 100;
  s.numerator = 3;
  s.denominator = 8;
  s.key = 0x19;  // one flat, minor
  s.title = std::string("Song title  ") + '\0' + "junk";
  s.memo[0] = "Hello";
  s.memo[1] = "";
  s.memo[2] = "  indented  ";
  s.tracks[0].events = {E(0x3C, 10, 5, 100),
                        E(0xE7, 10, 0x41, 0),   // 10: floor(100 * 65 / 64) = 101 BPM
                        E(0xE7, 10, 0x20, 0),   // 20: 50 BPM
                        E(0xE7, 0, 0x00, 0),    // 30: rate 0, ignored
                        E(0xE7, 10, 0x01, 5)};  // 30: 1 BPM, clamped; the speed byte is ignored
  // A track muted by its channel byte: its tempo change counts, and so does
  // its length for the song's end (10 + 50 + 10 ticks).
  s.tracks[1].channel = 0xFF;
  s.tracks[1].events = {E(0x40, 10, 5, 100), E(0xE7, 50, 0x80, 0), E(0x41, 10, 5, 100)};
  const auto r = convert(s);
  const std::string dump = mido_dump(r.bytes);
  EXPECT_EQ(first_line(dump), "mthd format=1 tracks=2 division=96");
  EXPECT_EQ(mido_track(dump, 0),
            "0 name \"Song title\"\n"
            "0 text \"Hello\"\n"
            "0 text \"  indented\"\n"
            "0 timesig 3/8 12 8\n"
            "0 keysig Dm\n"
            "0 tempo 600000\n"
            "10 tempo 594059\n"
            "10 tempo 300000\n"  // 200 BPM from the muted track 2, after track 1's at the same tick
            "20 tempo 1200000\n"
            "30 tempo 16777215\n"
            "70 end\n");
  EXPECT_EQ(mido_track(dump, 1), "0 note ch=0 key=60 vel=100 dur=5\n40 end\n");
  EXPECT_EQ(r.warnings, (std::vector<SmfWarning>{{Kind::tempo_change_ignored, 1, 30}}));
}

// Key signature bytes as sharps/flats and mode; time signature only for a
// numerator of 1 or more over a power of two.
TEST(SmfConductor, KeyAndTimeSignatureTable) {
  struct Case {
    int key, numerator, denominator;
    std::string keysig, timesig;
  } cases[] = {
      {0x00, 4, 4, "C", "4/4 24 8"},  {0x10, 2, 2, "Am", "2/2 48 8"}, {0x09, 6, 8, "F", "6/8 12 8"},
      {0x0F, 4, 4, "Cb", "4/4 24 8"}, {0x17, 4, 4, "A#m", "4/4 24 8"}, {0x03, 0, 4, "A", ""},
      {0x13, 3, 3, "F#m", ""},        {0x1B, 5, 16, "Cm", "5/16 6 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keysig);
    Song s = one_track({E(0x3C, 1, 1, 1)});
    s.key = c.key;
    s.numerator = c.numerator;
    s.denominator = c.denominator;
    const std::string conductor = mido_track(mido_dump(convert(s).bytes), 0);
    const std::string time_line = c.timesig.empty() ? "" : "0 timesig " + c.timesig + "\n";
    EXPECT_EQ(conductor, time_line + "0 keysig " + c.keysig + "\n0 tempo 500000\n1 end\n");
  }
}

// Notes: ties from a key still sounding, a note-off that falls exactly on the
// next attack, gates and velocities of 0, a velocity of 0x80 or more.
TEST(SmfNotes, TiesGatesAndDroppedVelocities) {
  Song s = one_track({
      // 0 and 96: the second starts while the first sounds (ends at 97): one note to 96 + 90.
      E(0x24, 0x60, 0x61, 0x72), E(0x24, 0x60, 0x5A, 0x65),
      // 192: 3C to 217, 3E 204-228, 3C again at 216 while sounding: tied to 229.
      E(0x3C, 12, 25, 1), E(0x3E, 12, 24, 2), E(0x3C, 12, 13, 3),
      // 228: ends at 238, exactly where the next attack is: two notes.
      E(0x40, 10, 10, 80), E(0x40, 10, 5, 81),
      // 248: gate 0, velocity 0 and a rest play nothing.
      E(0x41, 5, 0, 80), E(0x41, 5, 5, 0), E(0x00, 5, 0, 0),
      // 263: two attacks of one key in one step: the second shortens the first to 3.
      E(0x45, 0, 80, 96), E(0x45, 10, 3, 97),
      // 273: velocity 0xA1 is dropped; 0x7F is kept.
      E(0x46, 10, 5, 0xA1), E(0x47, 10, 5, 0x7F),
      // 293: a measure end takes no time even with a step byte.
      E(0xFD, 50, 0, 0), E(0x48, 7, 200, 60),
  }, 2);
  s.tracks[0].comment = "Bass    low line";
  const auto r = convert(s);
  EXPECT_EQ(mido_track(mido_dump(r.bytes), 1),
            "0 name \"Bass    low line\"\n"
            "0 note ch=2 key=36 vel=114 dur=186\n"
            "192 note ch=2 key=60 vel=1 dur=37\n"
            "204 note ch=2 key=62 vel=2 dur=24\n"
            "228 note ch=2 key=64 vel=80 dur=10\n"
            "238 note ch=2 key=64 vel=81 dur=5\n"
            "263 note ch=2 key=69 vel=96 dur=3\n"
            "283 note ch=2 key=71 vel=127 dur=5\n"
            "293 note ch=2 key=72 vel=60 dur=200\n"
            "493 end\n");  // the last gate outlasts the step total of 300
  EXPECT_EQ(r.warnings, (std::vector<SmfWarning>{{Kind::velocity_or_data_byte_dropped, 1, 273}}));
}

// Many notes ending on one tick: their note-offs come in the order the notes
// started, after the offs of earlier ticks and before the attacks at that tick.
TEST(SmfNotes, NoteOffsOfOneTickKeepTheOrderTheNotesStarted) {
  std::vector<Event> events;
  for (int key = 0x3C; key <= 0x44; ++key) events.push_back(E(key, key == 0x44 ? 2 : 0, 4, 100));  // 0: nine, end 4
  events.push_back(E(0x3B, 0, 2, 90));   // 2: ends at 4, after the nine
  events.push_back(E(0x46, 2, 1, 90));   // 2: ends at 3
  events.push_back(E(0x3C, 4, 4, 80));   // 4: 3C's off falls here, so it starts again
  const auto r = convert(one_track(events));
  const Smf smf = parse_smf(r.bytes);
  ASSERT_EQ(smf.error, "");
  ASSERT_EQ(smf.tracks.size(), 2u);
  std::vector<MidiEvent> want;
  for (int key = 0x3C; key <= 0x44; ++key) want.push_back({0, {0x90, u8(key), 100}});
  want.push_back({2, {0x90, 0x3B, 90}});
  want.push_back({2, {0x90, 0x46, 90}});
  want.push_back({3, {0x80, 0x46, 0}});
  for (int key = 0x3C; key <= 0x44; ++key) want.push_back({4, {0x80, u8(key), 0}});
  want.push_back({4, {0x80, 0x3B, 0}});
  want.push_back({4, {0x90, 0x3C, 80}});
  want.push_back({8, {0x80, 0x3C, 0}});
  want.push_back({8, {0xFF, 0x2F}});
  ASSERT_EQ(smf.tracks[1].size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(smf.tracks[1][i].tick, want[i].tick);
    EXPECT_EQ(smf.tracks[1][i].bytes, want[i].bytes);
  }
}

// Many notes sounding at once, then few again, each note-off in order of
// its end, then of its note's start: notes ending in a mixed order; notes
// each ending before all the earlier ones; and such notes again, ending on
// the ticks of the first ones in the opposite order.
TEST(SmfNotes, NoteOffsKeepTheirOrderWhenManySoundAtOnce) {
  struct Played {
    int key, step, gate;
  };
  std::vector<std::vector<Played>> cases(3);
  // 24 notes in three ticks, ending in a mixed order, many on one tick.
  for (int i = 0; i < 24; ++i) cases[0].push_back({30 + i, i % 8 == 7 ? 1 : 0, 40 - (i * 7) % 13 - (i % 3 == 0 ? 0 : 5)});
  cases[0].push_back({100, 60, 1});  // all of them have ended before this one starts at 63
  for (int i = 0; i < 5; ++i) cases[0].push_back({70 + i, 0, 10 - 2 * i});  // few again: 10, 8, 6, 4, 2 ticks
  cases[0].push_back({101, 20, 1});
  for (int i = 0; i < 40; ++i) cases[1].push_back({20 + i, 0, 100 - i});  // at tick 0: ends 100, 99, ... 61
  cases[1].push_back({100, 120, 1});
  cases[2] = cases[1];
  cases[2].pop_back();
  for (int i = 0; i < 40; ++i) cases[2].push_back({70 + i, 0, 61 + i});  // also at 0: ends 61, 62, ... 100
  cases[2].push_back({120, 120, 1});
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(c);
    std::vector<Event> events;
    std::vector<std::pair<int, int>> offs;  // end, key
    int tick = 0;
    for (const Played& p : cases[c]) {
      events.push_back(E(p.key, p.step, p.gate, 100));
      offs.push_back({tick + p.gate, p.key});
      tick += p.step;
    }
    const auto r = convert(one_track(events));
    const Smf smf = parse_smf(r.bytes);
    ASSERT_EQ(smf.error, "");
    ASSERT_EQ(smf.tracks.size(), 2u);
    // The model: note-offs sorted by end tick; notes that end together keep
    // the order they started in (the order they were listed, as every key differs).
    std::stable_sort(offs.begin(), offs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<int, int>> got;
    for (const MidiEvent& e : smf.tracks[1])
      if (e.bytes.size() == 3 && e.bytes[0] == 0x80) got.push_back({static_cast<int>(e.tick), e.bytes[1]});
    EXPECT_EQ(got, offs);
  }
}

// A key tied away from its end and back again ends where it first would
// have: before a key struck after it that ends on the same tick. Thousands
// of such ties pile up note-offs that are dropped along the way; the one
// that sends must not be among them.
TEST(SmfNotes, AKeyTiedBackToItsEndKeepsItsPlaceAmongTheNoteOffs) {
  const auto r = convert(one_track({E(0x3C, 0, 10, 100),  // 0: ends at 10
                                    E(0x3E, 0, 10, 100),  // 0: ends at 10, after 3C
                                    E(0xF9, 0, 0, 0), E(0xF9, 0, 0, 0),
                                    E(0x3C, 0, 20, 90),   // tied: now ends at 20
                                    E(0x3C, 0, 10, 90),   // tied: back to 10
                                    E(0xF8, 255, 0, 0), E(0xF8, 20, 0, 0),  // 5,100 passes, all at tick 0
                                    E(0x00, 30, 0, 0)}));
  const Smf smf = parse_smf(r.bytes);
  ASSERT_EQ(smf.error, "");
  ASSERT_EQ(smf.tracks.size(), 2u);
  const std::vector<MidiEvent> want = {{0, {0x90, 0x3C, 100}}, {0, {0x90, 0x3E, 100}}, {10, {0x80, 0x3C, 0}},
                                       {10, {0x80, 0x3E, 0}}, {30, {0xFF, 0x2F}}};
  ASSERT_EQ(smf.tracks[1].size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(smf.tracks[1][i].tick, want[i].tick);
    EXPECT_EQ(smf.tracks[1][i].bytes, want[i].bytes);
  }
  EXPECT_TRUE(r.warnings.empty());
}

// Repeats unrolled: a count taken literally, count 0 played twice, nesting,
// and marks without a partner ignored with a warning.
TEST(SmfRepeats, UnrolledNestedAndUnmatched) {
  const auto r = convert(one_track({
      E(0xF9, 7, 0, 0), E(0x3C, 10, 5, 100), E(0xF8, 3, 0, 0),                   // 0, 10, 20
      E(0xF9, 0, 0, 0), E(0xF9, 0, 0, 0), E(0x40, 5, 2, 100), E(0xF8, 2, 0, 0),  // 30 35 | 50 55
      E(0x41, 10, 2, 100), E(0xF8, 0, 0, 0),                                     // 40 | 60
      E(0xF9, 0, 0, 0), E(0x42, 4, 2, 100), E(0xF8, 1, 0, 0),                    // 70, once
      E(0xF8, 5, 0, 0), E(0xF9, 0, 0, 0), E(0x43, 10, 2, 100),                   // 74, both marks ignored
  }));
  EXPECT_EQ(mido_track(mido_dump(r.bytes), 1),
            "0 note ch=0 key=60 vel=100 dur=5\n"
            "10 note ch=0 key=60 vel=100 dur=5\n"
            "20 note ch=0 key=60 vel=100 dur=5\n"
            "30 note ch=0 key=64 vel=100 dur=2\n"
            "35 note ch=0 key=64 vel=100 dur=2\n"
            "40 note ch=0 key=65 vel=100 dur=2\n"
            "50 note ch=0 key=64 vel=100 dur=2\n"
            "55 note ch=0 key=64 vel=100 dur=2\n"
            "60 note ch=0 key=65 vel=100 dur=2\n"
            "70 note ch=0 key=66 vel=100 dur=2\n"
            "74 note ch=0 key=67 vel=100 dur=2\n"
            "84 end\n");
  EXPECT_EQ(r.warnings, (std::vector<SmfWarning>{{Kind::unmatched_repeat, 1, 74}, {Kind::unmatched_repeat, 1, 74}}));
}

// Channel bytes and E6: port B gives port events to every track; a mute
// silences new events, but a sounding note still ends on its own channel.
TEST(SmfChannels, PortsMutesAndChannelChanges) {
  Song s;
  s.tracks[0].channel = 0x10;  // port B, channel 0
  s.tracks[0].events = {E(0x3C, 1, 1, 1)};
  s.tracks[1].channel = 0x0F;  // port A, channel 15
  s.tracks[1].events = {E(0x3C, 1, 1, 1)};
  s.tracks[2].channel = 0x03;
  s.tracks[2].events = {
      E(0x3C, 10, 20, 100),                        // 0-20 on channel 3
      E(0xE6, 0, 0, 0), E(0x3D, 10, 5, 100),       // muted at 10: nothing
      E(0xEC, 0, 5, 0),                            // 20: muted, nothing
      E(0xE6, 0, 32, 0), E(0x3E, 10, 5, 100),      // 20: port B, channel 15
      E(0xE6, 0, 33, 0),                           // 30: ignored
      E(0xE6, 0, 1, 0), E(0x3C, 5, 5, 100),        // 30: port A, channel 0
      E(0xE6, 0, 17, 0), E(0xEC, 5, 7, 0),         // 35: port B, channel 0
  };
  const auto r = convert(s);
  const std::string dump = mido_dump(r.bytes);
  EXPECT_EQ(mido_track(dump, 1), "0 port 1\n0 note ch=0 key=60 vel=1 dur=1\n1 end\n");
  EXPECT_EQ(mido_track(dump, 2), "0 port 0\n0 note ch=15 key=60 vel=1 dur=1\n1 end\n");
  EXPECT_EQ(mido_track(dump, 3),
            "0 port 0\n"
            "0 note ch=3 key=60 vel=100 dur=20\n"
            "20 port 1\n"
            "20 note ch=15 key=62 vel=100 dur=5\n"
            "30 port 0\n"
            "30 note ch=0 key=60 vel=100 dur=5\n"
            "35 port 1\n"
            "35 program ch=0 7\n"
            "40 end\n");
  EXPECT_EQ(r.warnings, (std::vector<SmfWarning>{{Kind::channel_change_ignored, 3, 30}}));
}

// Channel messages, their values checked, and the track header's key and
// step offsets (after-touch keys are not transposed).
TEST(SmfChannels, ChannelMessagesTranspositionAndStepOffset) {
  Song s;
  s.tracks[0].channel = 5;
  s.tracks[0].key_offset = 0x0C;  // up an octave
  s.tracks[0].events = {
      E(0xEC, 0, 5, 0),   E(0xEB, 0, 7, 100), E(0xEA, 0, 0x30, 0), E(0xED, 0, 0x3C, 0x40),
      E(0xEE, 1, 0, 0x40),                                                           // 0
      E(0xEC, 1, 0x80, 0), E(0xEB, 1, 7, 0x80), E(0xEE, 1, 0x80, 0), E(0xED, 1, 0x90, 1),  // 1-4: dropped
      E(0x3C, 2, 1, 9),   E(0x7A, 2, 1, 9),                                           // 5: key 72; 7: 134, dropped
      E(0xE0, 3, 1, 1),                                                               // 9: unknown, step counts
  };
  s.tracks[1].key_offset = 0x7F;   // down one
  s.tracks[1].step_offset = 0xFB;  // -5: the track starts 5 ticks early, clipped at 0
  s.tracks[1].events = {E(0x3C, 10, 8, 100), E(0x00, 0, 0, 0), E(0x3D, 10, 2, 100)};
  const auto r = convert(s);
  const std::string dump = mido_dump(r.bytes);
  EXPECT_EQ(mido_track(dump, 1),
            "0 program ch=5 5\n"
            "0 control ch=5 7 100\n"
            "0 aftertouch ch=5 48\n"
            "0 polytouch ch=5 60 64\n"
            "0 pitch ch=5 0 64\n"
            "5 note ch=5 key=72 vel=9 dur=1\n"
            "12 end\n");
  EXPECT_EQ(mido_track(dump, 2),
            "0 note ch=0 key=59 vel=100 dur=3\n"
            "5 note ch=0 key=60 vel=100 dur=2\n"
            "15 end\n");
  EXPECT_EQ(r.warnings, (std::vector<SmfWarning>{{Kind::velocity_or_data_byte_dropped, 1, 1},
                                                 {Kind::velocity_or_data_byte_dropped, 1, 2},
                                                 {Kind::velocity_or_data_byte_dropped, 1, 3},
                                                 {Kind::velocity_or_data_byte_dropped, 1, 4},
                                                 {Kind::key_out_of_range, 1, 7},
                                                 {Kind::unknown_event, 1, 9}}));
}

// User exclusive calls built from the header slots, with substitutions and
// checksums; invalid templates and parameters drop the message.
TEST(SmfSysex, UserExclusiveCalls) {
  Song s;
  s.slots[0] = {0x41, 0x10, 0x16, 0x12, 0x83, 0x10, 0x00, 0x04, 0x03, 0x04, 0x03,
                0x02, 0x02, 0x02, 0x02, 0x02, 0x00, 0x84, 0xF7};  // "LA PARTIAL"
  s.slots[1] = {0x43, 0x80, 0x81, 0x82, 0x83, 0x05, 0x84, 0xF7};  // sum 5 after the reset: 7B
  s.slots[2] = Bytes(24, 0x01);                                   // no F7 within the 24 bytes
  s.slots[3] = {0x41, 0x90, 0xF7};                                // 0x90 is no template byte
  s.slots[5] = {0x83, 0x40, 0x40, 0x84, 0x01, 0x84, 0xF7};        // sums 0x80 and 0x81: 00, then 7F
  s.tracks[0].channel = 3;
  s.tracks[0].events = {
      E(0x90, 0, 1, 0),  E(0x91, 1, 0x11, 0x22), E(0x92, 1, 0, 0), E(0x93, 1, 0, 0),
      E(0x94, 1, 0, 0),                            // slot 5 is empty: nothing
      E(0x91, 1, 0x80, 0),                         // parameter 0x80: dropped
      E(0x95, 1, 0, 0),
  };
  const auto r = convert(s);
  EXPECT_EQ(mido_track(mido_dump(r.bytes), 1),
            "0 sysex F0 41 10 16 12 10 00 04 03 04 03 02 02 02 02 02 00 58 F7\n"
            "0 sysex F0 43 11 22 03 05 7B F7\n"
            "1 sysex F0 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 F7\n"
            "5 sysex F0 40 40 00 01 7F F7\n"
            "6 end\n");
  EXPECT_EQ(r.warnings, (std::vector<SmfWarning>{{Kind::velocity_or_data_byte_dropped, 1, 2},
                                                 {Kind::velocity_or_data_byte_dropped, 1, 4}}));
}

// Roland DT1 messages from DD/DE (device and model from DF), and the Yamaha
// parameter changes on channel 3.
TEST(SmfSysex, RolandAndYamahaMessages) {
  Song s;
  s.tracks[0].channel = 3;
  s.tracks[0].events = {
      E(0xDE, 1, 0x10, 0x20),                                        // 0: no base yet
      E(0xDD, 0, 0x10, 0x00), E(0xDE, 0, 0x16, 0x64), E(0xDE, 2, 0x17, 0x50),  // 1, 1
      E(0xDE, 1, 0x80, 0),                                           // 3: dropped
      E(0xDD, 0, 0x80, 0),                                           // 4: dropped, base kept
      E(0xDF, 0, 0x11, 0x17), E(0xDE, 1, 0x18, 0x7F),                // 4: 10+18+7F = 0xA7: 59
      E(0xC5, 1, 0x12, 0x34), E(0xC6, 1, 0x12, 0x34),                // 5, 6
      E(0xC0, 1, 0x85, 0x01), E(0xC1, 1, 1, 2), E(0xC2, 1, 1, 2),    // 7-9
      E(0xC3, 1, 1, 2), E(0xC7, 1, 1, 2), E(0xC8, 1, 1, 2), E(0xC9, 1, 1, 2),  // 10-13
      E(0xCC, 1, 1, 2), E(0xCD, 1, 1, 2), E(0xCE, 1, 1, 2), E(0xCF, 1, 1, 2),  // 14-17
      E(0xC5, 1, 0x80, 0xFF), E(0xC3, 1, 1, 0x80), E(0xC4, 1, 1, 1), // 18-20: dropped, dropped, unknown
  };
  const auto r = convert(s);
  EXPECT_EQ(mido_track(mido_dump(r.bytes), 1),
            "1 sysex F0 41 10 16 12 10 00 16 64 76 F7\n"
            "1 sysex F0 41 10 16 12 10 00 17 50 09 F7\n"
            "4 sysex F0 41 11 17 12 10 00 18 7F 59 F7\n"
            "5 sysex F0 43 13 15 12 04 03 F7\n"
            "6 sysex F0 43 75 03 10 12 34 F7\n"
            "7 sysex F0 43 13 09 05 01 F7\n"
            "8 sysex F0 43 13 00 01 02 F7\n"
            "9 sysex F0 43 13 04 01 02 F7\n"
            "10 sysex F0 43 13 11 01 02 F7\n"
            "11 sysex F0 43 13 12 01 02 F7\n"
            "12 sysex F0 43 13 13 01 02 F7\n"
            "13 sysex F0 43 13 10 01 02 F7\n"
            "14 sysex F0 43 13 1B 01 02 F7\n"
            "15 sysex F0 43 13 18 01 02 F7\n"
            "16 sysex F0 43 13 19 01 02 F7\n"
            "17 sysex F0 43 13 1A 01 02 F7\n"
            "21 end\n");
  EXPECT_EQ(r.warnings, (std::vector<SmfWarning>{{Kind::de_without_dd, 1, 0},
                                                 {Kind::velocity_or_data_byte_dropped, 1, 3},
                                                 {Kind::velocity_or_data_byte_dropped, 1, 4},
                                                 {Kind::velocity_or_data_byte_dropped, 1, 18},
                                                 {Kind::velocity_or_data_byte_dropped, 1, 19},
                                                 {Kind::unknown_event, 1, 20}}));
}

// The example song through the real converter: its note counts, its user
// exclusive, its tempo, and every track ending at 768.
TEST(SmfExample, ExampleSongThroughTheConverter) {
  const auto c = test::convert_song(test::read_file(SQRP_SOURCE_DIR "/examples/EXAMPLE.SEQ"), {},
                                    {{"rhythm.tbl", test::read_file(SQRP_SOURCE_DIR "/examples/rhythm.tbl")}});
  ASSERT_EQ(c.run.status, 0) << c.run.err;
  const Bytes rcp(c.rcp.begin(), c.rcp.end());
  const auto r = rcp_to_smf(rcp);
  ASSERT_TRUE(r);
  EXPECT_EQ(warnings_text(r->warnings), "");
  const Smf smf = parse_smf(r->bytes);
  ASSERT_EQ(smf.error, "");
  EXPECT_EQ(smf.division, 48);
  ASSERT_EQ(smf.tracks.size(), 4u);
  EXPECT_EQ(of_type(smf.tracks[0], 0xFF, 0x51).at(0).bytes, (Bytes{0xFF, 0x51, 0x07, 0xA1, 0x20}));
  // Channel bytes 0, 1 and 9 as status nibbles: MIDI channels 1, 2 and 10.
  const std::array<std::pair<int, std::size_t>, 3> expected{{{0, 11}, {1, 4}, {9, 40}}};
  for (std::size_t t = 0; t < 3; ++t) {
    std::string error;
    const auto notes = notes_of(smf.tracks[t + 1], error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(notes.size(), expected[t].second);
    for (const Note& n : notes) EXPECT_EQ(n.channel, expected[t].first);
  }
  for (const auto& track : smf.tracks) EXPECT_EQ(end_of(track), 768);
  const auto sysex = of_type(smf.tracks[1], 0xF0);
  ASSERT_EQ(sysex.size(), 1u);
  EXPECT_EQ(sysex[0].bytes, (Bytes{0xF0, 0x41, 0x10, 0x16, 0x12, 0x10, 0x00, 0x04, 0x03, 0x04, 0x03, 0x02, 0x02,
                                   0x02, 0x02, 0x02, 0x00, 0x58, 0xF7}));
}

// =====================================================================
// Header cases and malformed input, read with the parser here.
// =====================================================================

TEST(SmfHeader, ZeroTimebaseAndTempoFallBackWithWarnings) {
  Song s = one_track({E(0x3C, 1, 1, 1)});
  s.timebase = 0;
  s.tempo = 0;
  s.tracks[0].events.push_back(E(0xE7, 0, 0x20, 0));  // half of the fallback 120
  const auto r = convert(s);
  const Smf smf = parse_smf(r.bytes);
  ASSERT_EQ(smf.error, "");
  EXPECT_EQ(smf.division, 48);
  const auto tempos = of_type(smf.tracks[0], 0xFF, 0x51);
  ASSERT_EQ(tempos.size(), 2u);
  EXPECT_EQ(tempos[0].bytes, (Bytes{0xFF, 0x51, 0x07, 0xA1, 0x20}));  // 500 000
  EXPECT_EQ(tempos[1].bytes, (Bytes{0xFF, 0x51, 0x0F, 0x42, 0x40}));  // 1 000 000 at 60 BPM
  EXPECT_EQ(r.warnings, (std::vector<SmfWarning>{{Kind::timebase_zero, 0, 0}, {Kind::tempo_zero, 0, 0}}));
}

// Header tempos 1-255 give floor(60e6 / T), clamped to 24 bits below 4 BPM;
// E7 at rate 0x40 gives the header tempo back.
TEST(SmfHeader, TempoValues) {
  for (int t = 1; t <= 255; ++t) {
    Song s = one_track({E(0xE7, 1, 0x40, 0), E(0x3C, 1, 1, 1)});
    s.tempo = t;
    const Smf smf = parse_smf(convert(s).bytes);
    ASSERT_EQ(smf.error, "");
    const auto tempos = of_type(smf.tracks[0], 0xFF, 0x51);
    ASSERT_EQ(tempos.size(), 2u);
    const long us = 60'000'000L / t > 0xFFFFFF ? 0xFFFFFF : 60'000'000L / t;
    const Bytes want{0xFF, 0x51, u8(us >> 16), u8(us >> 8 & 0xFF), u8(us & 0xFF)};
    EXPECT_EQ(tempos[0].bytes, want) << t;
    EXPECT_EQ(tempos[1].bytes, want) << t;
    if (t >= 4) {
      EXPECT_EQ((60'000'000L + us / 2) / us, t);
    }
  }
}

TEST(SmfHeader, MalformedInputIsRefused) {
  const Bytes good = build(Song{});
  auto with = [&](std::size_t at, int v) {
    Bytes b = good;
    b[at] = u8(v);
    return b;
  };
  const std::size_t block1 = 1414;
  const struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"header only", Bytes(good.begin(), good.begin() + 1414)},
      {"bad magic", with(3, 'X')},
      {"another track count", with(0x1E6, 36)},
      {"timebase beyond an SMF division", with(0x1E7, 0x80)},
      {"block length below 48", with(block1, 44)},
      {"block length not 44 plus a multiple of 4", with(block1, 50)},
      {"block running past the file", with(block1 + 1, 0x10)},
      {"last block cut short", Bytes(good.begin(), good.end() - 1)},
  };
  for (const Case& c : cases) EXPECT_FALSE(rcp_to_smf(c.bytes)) << c.what;
  EXPECT_TRUE(rcp_to_smf(good));
  EXPECT_TRUE(rcp_to_smf(with(0x1E6, 18)));
  Bytes longer = good;
  longer.push_back(0);
  EXPECT_TRUE(rcp_to_smf(longer));
}

// An empty song: just the conductor, ending at 0.
TEST(SmfHeader, EmptySongHasOnlyTheConductor) {
  const auto r = convert(Song{});
  const Smf smf = parse_smf(r.bytes);
  ASSERT_EQ(smf.error, "");
  EXPECT_EQ(smf.format, 1);
  ASSERT_EQ(smf.tracks.size(), 1u);
  EXPECT_EQ(end_of(smf.tracks[0]), 0);
  EXPECT_TRUE(r.warnings.empty());
}

// A track muted by its channel byte keeps only its tempo change; one muted by
// its mode bit keeps nothing; one holding rests only plays nothing. Neither
// of the two that run gets an MTrk, but both count for the song's end: the
// muted one runs 10 ticks, the rests 20.
TEST(SmfChannels, MutedTracksGiveNoMtrk) {
  Song s;
  s.slots[0] = {0x41, 0xF7};
  const std::vector<Event> busy = {E(0x3C, 4, 2, 100), E(0xEC, 0, 1, 0), E(0x90, 0, 1, 0), E(0xDD, 0, 0x10, 0),
                                   E(0xDE, 0, 1, 1),  E(0xC5, 0, 1, 1),  E(0xE7, 6, 0x80, 0)};
  s.tracks[0].channel = 0xFF;
  s.tracks[0].events = busy;
  s.tracks[1].mode = 1;
  s.tracks[1].events = busy;
  s.tracks[2].events = {E(0x00, 20, 0, 0), E(0xFD, 0, 0, 0)};
  const auto r = convert(s);
  const Smf smf = parse_smf(r.bytes);
  ASSERT_EQ(smf.error, "");
  ASSERT_EQ(smf.tracks.size(), 1u);
  const auto tempos = of_type(smf.tracks[0], 0xFF, 0x51);
  ASSERT_EQ(tempos.size(), 2u);  // the header's and track 1's 240 BPM at 4
  EXPECT_EQ(tempos[1].tick, 4);
  EXPECT_EQ(tempos[1].bytes, (Bytes{0xFF, 0x51, 0x03, 0xD0, 0x90}));  // 250 000
  EXPECT_EQ(end_of(smf.tracks[0]), 20);
  EXPECT_TRUE(r.warnings.empty()) << warnings_text(r.warnings);
}

// Channel bytes and E6 values: status nibble, port event, mute.
TEST(SmfChannels, ChannelTable) {
  struct Case {
    int header;
    int change;  // E6 value before the note, -1 for none
    int channel, port;  // -1: muted, nothing played
  } cases[] = {
      {0x00, -1, 0, 0},  {0x0F, -1, 15, 0}, {0x10, -1, 0, 1},  {0x1F, -1, 15, 1}, {0xFF, -1, -1, 0},
      {0x05, 0, -1, 0},  {0xFF, 1, 0, 0},   {0x00, 17, 0, 1},  {0x00, 32, 15, 1}, {0x10, 16, 15, 0},
      {0x80, -1, -1, 0}, {0x23, -1, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.header) + " / " + std::to_string(c.change));
    Song s;
    s.tracks[0].channel = c.header;
    if (c.change >= 0) s.tracks[0].events.push_back(E(0xE6, 0, c.change, 0));
    s.tracks[0].events.push_back(E(0x3C, 1, 1, 1));
    s.tracks[1].channel = 0x10;  // a port B track, so that every track gets its port events
    s.tracks[1].events = {E(0x3C, 1, 1, 1)};
    const Smf smf = parse_smf(convert(s).bytes);
    ASSERT_EQ(smf.error, "");
    if (c.channel < 0) {
      EXPECT_EQ(smf.tracks.size(), 2u);
      continue;
    }
    ASSERT_EQ(smf.tracks.size(), 3u);
    const auto& t = smf.tracks[1];
    const auto ports = of_type(t, 0xFF, 0x21);  // the header's port, then the E6's if it differs
    ASSERT_FALSE(ports.empty());
    EXPECT_EQ(ports.back().bytes, (Bytes{0xFF, 0x21, u8(c.port)}));
    std::string error;
    const auto notes = notes_of(t, error);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].channel, c.channel);
  }
}

// A port B track that plays nothing gives the others no port events; its
// warning is reported once.
TEST(SmfChannels, SilentPortBTrackAddsNoPortEvents) {
  Song s;
  s.tracks[0].channel = 0x10;
  s.tracks[0].events = {E(0x00, 8, 0, 0), E(0x3C, 1, 1, 0x90)};
  s.tracks[1].events = {E(0x3C, 1, 1, 1)};
  const auto r = convert(s);
  const Smf smf = parse_smf(r.bytes);
  ASSERT_EQ(smf.error, "");
  ASSERT_EQ(smf.tracks.size(), 2u);
  EXPECT_TRUE(of_type(smf.tracks[1], 0xFF, 0x21).empty());
  EXPECT_EQ(r.warnings, (std::vector<SmfWarning>{{Kind::velocity_or_data_byte_dropped, 1, 8}}));
}

// Nested repeats of count 255 stop at the event limit with a warning.
TEST(SmfRepeats, UnrollingIsBounded) {
  std::vector<Event> events(8, E(0xF9, 0, 0, 0));
  events.push_back(E(0x3C, 1, 1, 100));
  events.insert(events.end(), 8, E(0xF8, 255, 0, 0));
  const auto r = convert(one_track(events));
  const Smf smf = parse_smf(r.bytes);
  ASSERT_EQ(smf.error, "");
  std::string error;
  const auto notes = notes_of(smf.tracks.at(1), error);
  EXPECT_EQ(error, "");
  // Each pass of the innermost body plays the note and its F8: about half the
  // limit are notes, one a tick.
  EXPECT_LE(notes.size(), static_cast<std::size_t>(sqrp::smf::kMaxEventsPerTrack / 2));
  EXPECT_GT(notes.size(), static_cast<std::size_t>(sqrp::smf::kMaxEventsPerTrack / 2 - 1000));
  EXPECT_EQ(end_of(smf.tracks[1]), static_cast<long>(notes.size()));
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0].kind, Kind::repeat_limit);
}

// The cut is reported even when the track's warnings were used up before it
// by dropped values: the allowance, the truncation note, then the cut.
TEST(SmfRepeats, TheCutIsReportedAfterManyOtherWarnings) {
  std::vector<Event> events(sqrp::smf::kMaxWarningsPerTrack + 6, E(0x3C, 1, 1, 0x80));  // each dropped, with a warning
  events.insert(events.end(), 8, E(0xF9, 0, 0, 0));
  events.push_back(E(0x3C, 1, 1, 100));
  events.insert(events.end(), 8, E(0xF8, 255, 0, 0));
  const auto r = convert(one_track(events));
  ASSERT_EQ(r.warnings.size(), static_cast<std::size_t>(sqrp::smf::kMaxWarningsPerTrack) + 2);
  EXPECT_EQ(r.warnings[0].kind, Kind::velocity_or_data_byte_dropped);
  EXPECT_EQ(r.warnings[r.warnings.size() - 2].kind, Kind::warnings_truncated);
  EXPECT_EQ(r.warnings.back().kind, Kind::repeat_limit);
}

// The largest song: 18 full blocks of notes and controls converts fast.
TEST(SmfPerformance, LargestSongConvertsQuickly) {
  Song s;
  for (std::size_t t = 0; t < 18; ++t) {
    s.tracks[t].channel = static_cast<int>(t % 16);
    for (int i = 0; i < 16371; ++i)
      s.tracks[t].events.push_back(i % 4 == 3 ? E(0xEB, 1, 7, i % 128) : E(0x30 + i % 24, 2, 3, 1 + i % 127));
  }
  const Bytes rcp = build(s);
  ASSERT_EQ(rcp.size(), 1414u + 18 * 65532);
  const auto r = rcp_to_smf(rcp);
  ASSERT_TRUE(r);
  EXPECT_EQ(parse_smf(r->bytes).error, "");
}

// =====================================================================
// Properties of generated songs, against a plain model of the events.
// =====================================================================

// A generated track: a tree of events and repeats, flattened once into RCP
// events (with F9/F8) and once into the events as played.
struct Generated {
  std::vector<Event> rcp, played;
};

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  void body(Generated& g, int depth) {
    const int n = pick(1, 8);
    for (int i = 0; i < n; ++i) {
      const int what = pick(0, 19);
      if (what < 2 && depth < 3) {
        const int count = pick(0, 3);
        Generated inner;
        body(inner, depth + 1);
        g.rcp.push_back(E(0xF9, 0, 0, 0));
        g.rcp.insert(g.rcp.end(), inner.rcp.begin(), inner.rcp.end());
        g.rcp.push_back(E(0xF8, count, 0, 0));
        for (int k = 0; k < (count == 0 ? 2 : count); ++k)
          g.played.insert(g.played.end(), inner.played.begin(), inner.played.end());
        continue;
      }
      Event e;
      if (what < 12) {  // notes on few keys, so that ties are common
        const int v = pick(0, 20) == 0 ? pick(0x80, 0xFF) : pick(0, 20) == 0 ? 0 : pick(1, 127);
        e = E(pick(60, 63), pick(0, 12), pick(0, 30), v);
      } else if (what < 13) {
        e = E(0xEB, pick(0, 5), pick(0, 127), pick(0, 0x90));
      } else if (what < 14) {
        e = E(0xE7, pick(0, 5), pick(0, 255), 0);
      } else if (what < 15) {
        e = E(0xDD, 0, pick(0, 127), pick(0, 127));
      } else if (what < 17) {
        e = E(0xDE, pick(0, 5), pick(0, 127), pick(0, 127));
      } else if (what < 18) {
        e = E(0x90, 0, 1, 0);
      } else {
        e = E(0xFD, 0, 0, 0);
      }
      g.rcp.push_back(e);
      g.played.push_back(e);
    }
  }

 private:
  std::mt19937 rng_;
};

// What a track should give, worked out directly from the events as played.
struct Model {
  std::vector<Note> notes;
  long end = 0;
  std::size_t controls = 0, roland = 0, calls = 0;
  std::vector<std::pair<long, long>> tempos;  // tick, microseconds
};

Model model(const std::vector<Event>& played, int channel, bool muted) {
  Model m;
  std::map<int, Note> sounding;  // key -> note with its end in duration
  long time = 0;
  bool base = false;
  auto close_until = [&](long t) {
    for (auto it = sounding.begin(); it != sounding.end();) {
      if (it->second.duration <= t) {
        Note n = it->second;
        n.duration -= n.start;
        m.notes.push_back(n);
        m.end = std::max(m.end, n.start + n.duration);
        it = sounding.erase(it);
      } else {
        ++it;
      }
    }
  };
  for (const Event& e : played) {
    close_until(time);
    const int code = e[0];
    if (code < 0x80 && !muted && e[2] > 0 && e[3] > 0 && e[3] < 0x80) {
      auto it = sounding.find(code);
      if (it != sounding.end()) it->second.duration = time + e[2];
      else sounding[code] = {time, channel, code, e[3], time + e[2]};
    } else if (code == 0xEB && !muted && e[3] < 0x80) {
      ++m.controls;
    } else if (code == 0xE7 && e[2] * 120 / 64 > 0) {
      m.tempos.push_back({time, 60'000'000L / (e[2] * 120 / 64)});
    } else if (code == 0xDD) {
      base = true;
    } else if (code == 0xDE && base && !muted) {
      ++m.roland;
    } else if (code == 0x90 && !muted) {
      ++m.calls;
    }
    if (code < 0xF5) time += e[1];
  }
  close_until(1L << 40);
  m.end = std::max(m.end, time);
  std::sort(m.notes.begin(), m.notes.end());
  return m;
}

TEST(SmfProperties, GeneratedSongsMatchTheModel) {
  const Bytes la_partial = {0x41, 0x10, 0x16, 0x12, 0x83, 0x10, 0x00, 0x04, 0x03, 0x04, 0x03,
                            0x02, 0x02, 0x02, 0x02, 0x02, 0x00, 0x84, 0xF7};
  const int channels[] = {0, 1, 9, 15, 0xFF};
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Generator gen(seed);
    Song s;
    s.slots[0] = la_partial;
    std::array<Model, 18> models;
    std::vector<int> audible;  // RCP track indexes expected to get an MTrk
    std::vector<std::tuple<long, int, long>> tempos;  // tick, track, microseconds
    long every_end = 0;
    for (int t = 0; t < 18; ++t) {
      Track& tr = s.tracks[static_cast<std::size_t>(t)];
      if (gen.pick(0, 2) == 0) continue;
      tr.channel = channels[gen.pick(0, 4)];
      tr.comment = "T" + std::to_string(t);
      Generated g;
      gen.body(g, 0);
      tr.events = g.rcp;
      const bool muted = tr.channel == 0xFF;
      models[static_cast<std::size_t>(t)] = model(g.played, tr.channel, muted);
      const Model& m = models[static_cast<std::size_t>(t)];
      if (!m.notes.empty() || m.controls || m.roland || m.calls) audible.push_back(t);
      for (const auto& [tick, us] : m.tempos) tempos.emplace_back(tick, t, us);
      // Every track that runs counts for the song's end, with an MTrk or not.
      every_end = std::max(every_end, m.end);
    }
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });

    const auto r = convert(s);
    const Smf smf = parse_smf(r.bytes);
    ASSERT_EQ(smf.error, "");
    ASSERT_EQ(smf.format, 1);
    ASSERT_EQ(smf.division, 48);
    ASSERT_EQ(smf.tracks.size(), audible.size() + 1);

    // Conductor: the header tempo, then every E7 in tick order, ending with the longest track.
    const auto meta_tempos = of_type(smf.tracks[0], 0xFF, 0x51);
    ASSERT_EQ(meta_tempos.size(), tempos.size() + 1);
    long longest = std::max(every_end, tempos.empty() ? 0L : std::get<0>(tempos.back()));
    for (std::size_t i = 0; i < tempos.size(); ++i) {
      const auto& e = meta_tempos[i + 1];
      EXPECT_EQ(e.tick, std::get<0>(tempos[i]));
      EXPECT_EQ(e.bytes[2] << 16 | e.bytes[3] << 8 | e.bytes[4], std::get<2>(tempos[i]));
    }

    for (std::size_t i = 0; i < audible.size(); ++i) {
      const int t = audible[i];
      const Model& m = models[static_cast<std::size_t>(t)];
      const auto& track = smf.tracks[i + 1];
      SCOPED_TRACE("track " + std::to_string(t + 1));
      const std::string name = "T" + std::to_string(t);
      Bytes name_meta{0xFF, 0x03};
      name_meta.insert(name_meta.end(), name.begin(), name.end());
      EXPECT_EQ(track.front().bytes, name_meta);
      std::string error;
      EXPECT_EQ(notes_of(track, error), m.notes);
      EXPECT_EQ(error, "");
      EXPECT_EQ(end_of(track), m.end);
      longest = std::max(longest, m.end);
      std::size_t controls = 0;
      for (const auto& e : track) controls += (e.bytes[0] & 0xF0) == 0xB0;
      EXPECT_EQ(controls, m.controls);
      std::size_t roland = 0, calls = 0;
      for (const auto& e : of_type(track, 0xF0)) {
        ASSERT_GE(e.bytes.size(), 8u);
        ASSERT_EQ(e.bytes[1], 0x41);
        ASSERT_EQ(e.bytes[4], 0x12);
        // Address through checksum sum to 0 modulo 128: after the 83 position of the template too.
        int sum = 0;
        for (std::size_t k = 5; k + 1 < e.bytes.size(); ++k) sum += e.bytes[k];
        EXPECT_EQ(sum % 128, 0);
        (e.bytes.size() == 11 ? roland : calls) += 1;
      }
      EXPECT_EQ(roland, m.roland);
      EXPECT_EQ(calls, m.calls);
    }
    EXPECT_EQ(end_of(smf.tracks[0]), longest);
  }
}

}  // namespace
