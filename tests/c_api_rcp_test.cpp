// RCP-family songs through the C interface: the kind of a file, the control
// files a song names, and the MIDI bytes and messages of generated songs of
// each layout against the C++ interface and `sqrp --smf`, with control
// files found, missing, in another case and turned off.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "rcp_family_builder.h"
#include "sqrp/sqrp.h"
#include "sqrp/sqrp_c.h"
#include "support.h"

using namespace test;
namespace family = testkit::family;

namespace {

// Hands the request back through the C interface's own free call, since the library made it and
// plain delete must not touch it. A unique_ptr skips its deleter while it holds null.
struct RequestFree {
  void operator()(sqrp_request* r) const { sqrp_request_free(r); }
};
struct ConversionFree {
  void operator()(sqrp_conversion* c) const { sqrp_conversion_free(c); }
};
struct InfoFree {
  void operator()(sqrp_rcp_family_info* f) const { sqrp_rcp_family_info_free(f); }
};
using RequestPtr = std::unique_ptr<sqrp_request, RequestFree>;
using ConversionPtr = std::unique_ptr<sqrp_conversion, ConversionFree>;
using InfoPtr = std::unique_ptr<sqrp_rcp_family_info, InfoFree>;

// A null pointer becomes an empty string, because building a std::string from null with a length
// is undefined. Null and "no bytes" therefore look alike here, so the tests that care check the
// pointer itself.
std::string bytes_text(const unsigned char* p, std::size_t n) {
  return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
}
// The MIDI bytes of a conversion (the size is read after the call).
std::string midi_of(const sqrp_conversion* c) {
  // The call stands in its own statement: written as an argument beside n, the order of evaluation
  // would be unspecified and n could be read before the call filled it.
  std::size_t n = 0;
  const unsigned char* p = sqrp_conversion_midi(c, &n);
  return bytes_text(p, n);
}
// The iterator pair sets the length, so zero bytes inside the data are kept and the result
// compares byte for byte with file contents.
std::string text_of(const family::Bytes& b) { return std::string(b.begin(), b.end()); }

// Used to label traces. A slot other than 0 and 1 falls through to "gsd_b".
const char* slot_word(int slot) { return slot == 0 ? "cm6" : slot == 1 ? "gsd" : "gsd_b"; }

// A song of `layout` with random notes, measure ends and codes of every
// kind (the reader must take any byte), naming control files at random.
struct GeneratedSong {
  family::Bytes bytes;
  std::string names[3];  // by slot; "" when the song names none
};

// Takes the generator by reference, so each song carries on where the last one stopped. Adding,
// dropping or moving a draw changes the songs that follow for the same seed.
GeneratedSong generate(std::mt19937& rng, family::Layout layout) {
  // Gives 0 to n - 1. The cast keeps the modulo unsigned, and n must be above zero.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  family::Song s;
  s.layout = layout;
  s.title = "GENERATED " + std::to_string(pick(1000));
  // One song in four gets timebase 96, the others 48. The tempo that follows lies between 60 and
  // 179.
  s.timebase = pick(4) == 0 ? 96 : 48;
  s.tempo = 60 + pick(120);
  GeneratedSong g;
  const char* cm6_names[] = {"", "SETUP.CM6", "mt32.cm6"};
  const char* gsd_names[] = {"", "GS.GSD", "Parts.gsd"};
  // Index 0 is the empty name, so about a third of the songs leave this slot unnamed. The other
  // names mix upper and lower case, which gives the case swap in the test something to change.
  g.names[0] = cm6_names[pick(3)];
  g.names[1] = gsd_names[pick(3)];
  // Only the g36 layout can name a third file. The && stops early for the other layouts, so they
  // make no draw here and leave names[2] empty.
  if (layout == family::Layout::g36 && pick(2)) g.names[2] = "PORTB.GSD";
  s.cm6 = g.names[0];
  s.gsd = g.names[1];
  s.gsd_b = g.names[2];
  const int tracks = 1 + pick(4);
  for (int t = 0; t < tracks; ++t) {
    family::Track track;
    // One track in five gets 0xFF instead of a channel from 0 to 31.
    track.channel = pick(5) == 0 ? 0xFF : pick(32);
    track.key_offset = pick(6) == 0 ? pick(256) : 0;
    const int events = pick(40);
    for (int e = 0; e < events; ++e) {
      // Out of ten values, 0 to 5 give a note, 6 a measure end and 7 to 9 a code with the high bit
      // set.
      const int what = pick(10);
      if (what < 6) {
        // Notes run from 36 to 95. The last value starts at 1, so a zero is not drawn for it.
        track.events.push_back(family::ev(layout, 36 + pick(60), pick(48), pick(60), 1 + pick(127)));
      } else if (what == 6) {
        track.events.push_back(family::fd(layout));
      } else {
        // 0x7D is 125, so the draw adds at most 124 and the code runs from 0x80 to 0xFC. Measure
        // ends come from family::fd instead, and the remaining arguments may be any value in their
        // ranges, sensible or not.
        track.events.push_back(family::ev(layout, 0x80 + pick(0x7D), pick(96), pick(256), pick(256)));
      }
    }
    // Closes each track with a measure end, so a track for which no events were drawn still holds
    // one event.
    track.events.push_back(family::fd(layout));
    s.tracks.push_back(track);
  }
  g.bytes = family::build(s);
  return g;
}

// The array is indexed by slot, and a null entry means that no file is handed over for it. EXPECT
// is used because ASSERT returns without a value and cannot stand in a function that returns one.
RequestPtr rcp_request(const family::Bytes& song, const family::Bytes* files[3], bool on) {
  RequestPtr q(sqrp_request_new());
  EXPECT_NE(q, nullptr);
  EXPECT_EQ(sqrp_request_set_song(q.get(), song.data(), song.size()), SQRP_OK);
  // A null entry makes no call at all, so the request stays as it was created for that slot. The
  // loop index is passed on as the slot number.
  for (int slot = 0; slot < 3; ++slot)
    if (files[slot]) {
      EXPECT_EQ(sqrp_request_set_control_file(q.get(), slot, files[slot]->data(), files[slot]->size()), SQRP_OK);
    }
  EXPECT_EQ(sqrp_request_set_control_files_on(q.get(), on ? 1 : 0), SQRP_OK);
  return q;
}

// The C++ twin of rcp_request: same song, same files by slot, same switch. It sets no song name,
// so a test that compares message texts under a chosen name has to build its own request.
sqrp::api::RcpResult rcp_cpp(const family::Bytes& song, const family::Bytes* files[3], bool on) {
  sqrp::api::RcpRequest q;
  q.song = song;
  q.control_files = on;
  for (int slot = 0; slot < 3; ++slot)
    if (files[slot]) q.control_file_bytes.push_back({static_cast<sqrp::api::ControlFileSlot>(slot), *files[slot]});
  return sqrp::api::rcp_to_midi(q);
}

// Returns void so that ASSERT may be used. A failed ASSERT leaves only this function, and the
// calling test goes on.
void expect_same(const sqrp_conversion* c, const sqrp::api::RcpResult& r) {
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(sqrp_conversion_status(c), r.status);
  EXPECT_EQ(sqrp_conversion_family_kind(c), static_cast<int>(r.kind));
  // Starting at 99 shows that the call wrote the size itself; with 0 a size left untouched would
  // pass unnoticed.
  std::size_t n = 99;
  EXPECT_EQ(sqrp_conversion_rcp(c, &n), nullptr);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(midi_of(c), std::string(r.midi.begin(), r.midi.end()));
  EXPECT_EQ(sqrp_conversion_warnings(c), r.warnings);
  // A conversion that starts from an RCP-family song carries no song data: it is marked as not
  // known and has no tracks.
  EXPECT_EQ(sqrp_song_known(c), 0);
  EXPECT_EQ(sqrp_song_track_count(c), 0u);
  // Must hold before the loop, which uses one index for both lists.
  ASSERT_EQ(sqrp_conversion_message_count(c), r.messages.size());
  for (std::size_t i = 0; i < r.messages.size(); ++i) {
    const sqrp::api::Message& m = r.messages[i];
    EXPECT_EQ(sqrp_message_kind(c, i), static_cast<int>(m.kind));
    EXPECT_EQ(std::string(sqrp_message_id(c, i)), m.id);
    EXPECT_EQ(std::string(sqrp_message_text(c, i, SQRP_JAPANESE)), m.text_ja);
    EXPECT_EQ(std::string(sqrp_message_text(c, i, SQRP_ENGLISH)), m.text_en);
    EXPECT_EQ(sqrp_message_track(c, i), m.track);
    EXPECT_EQ(sqrp_message_measure(c, i), m.measure);
  }
}

}  // namespace

// Each layout, with its control files beside it, missing, named in another
// case, or turned off: the C interface gives the program's MIDI file and the
// C++ interface's messages.
TEST(CApiRcp, GeneratedSongsOfEachLayoutGiveTheProgramsMidiFile) {
  // The fixed seed repeats the run, so a failing song can be found again by the number in its
  // trace. The draws for missing files, case and the switch come from this generator too.
  std::mt19937 rng(3211);
  const family::Bytes cm6 = family::cm6_file(11), gsd = family::gsd_file(12), gsd_b = family::gsd_file(13);
  // In slot order, so contents[slot] belongs to g.names[slot].
  const family::Bytes* contents[3] = {&cm6, &gsd, &gsd_b};
  const std::pair<family::Layout, const char*> layouts[] = {
      {family::Layout::rcp, "SONG.RCP"}, {family::Layout::r36, "SONG.R36"}, {family::Layout::g36, "SONG.G36"}};
  // Counted so that the test cannot pass by comparing nothing: both are checked after the loop.
  int played = 0, with_lead_in = 0;
  for (int i = 0; i < 60; ++i) {
    // The remainder walks through the three layouts in turn, which gives 20 songs to each.
    const auto [layout, file] = layouts[i % 3];
    SCOPED_TRACE("song " + std::to_string(i) + " " + file);
    const GeneratedSong g = generate(rng, layout);
    // A new folder for each song keeps control files and output of an earlier one from being found
    // by the program.
    TempDir d;
    write_file(d / file, text_of(g.bytes));
    // What the program finds in the folder is what the caller hands over.
    const family::Bytes* found[3] = {nullptr, nullptr, nullptr};
    // The file on disk and the entry in found are set together. If they got out of step, the
    // program and the library would work from different files and the comparison would mean
    // nothing.
    for (int slot = 0; slot < 3; ++slot) {
      // A slot without a name is skipped before the draw. A named file is left out one time in
      // four.
      if (g.names[slot].empty() || rng() % 4 == 0) continue;  // missing
      std::string on_disk = g.names[slot];
      // Half of the files swap the case of their ASCII letters, which lie 32 apart: "Parts.gsd"
      // becomes "pARTS.GSD", while digits and the dot stay. The song keeps the name as it was
      // generated.
      if (rng() % 2)
        for (char& ch : on_disk) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
      write_file(d / on_disk, text_of(*contents[slot]));
      found[slot] = contents[slot];
    }
    // Off for about one song in five. The same value goes to the program, the C request and the
    // C++ request.
    const bool on = rng() % 5 != 0;
    std::vector<std::string> words = {"--smf", file, "--lang=en"};
    if (!on) words.push_back("--no-control-files");
    RunOptions in_dir;
    // The words hold a bare file name, so the program has to run inside the folder for the song,
    // its control files and the output to meet.
    in_dir.cwd = d.path;
    const RunResult run = run_sqrp(words, in_dir);

    RequestPtr q = rcp_request(g.bytes, found, on);
    // Both interfaces get the name the program sees on its command line, because messages can
    // quote it and their texts are compared below.
    ASSERT_EQ(sqrp_request_set_song_name(q.get(), file), SQRP_OK);
    const ConversionPtr c(sqrp_rcp_to_midi(q.get()));
    // Built here and not with rcp_cpp because this request needs the song name for its messages to
    // match.
    const sqrp::api::RcpResult r = [&] {
      sqrp::api::RcpRequest named;
      named.song = g.bytes;
      named.song_name = file;
      named.control_files = on;
      for (int slot = 0; slot < 3; ++slot)
        if (found[slot]) named.control_file_bytes.push_back({static_cast<sqrp::api::ControlFileSlot>(slot), *found[slot]});
      return sqrp::api::rcp_to_midi(named);
    }();
    expect_same(c.get(), r);
    // A refused song is allowed as long as both sides refuse it with the same status. No MIDI file
    // is compared then, so the loop moves on.
    ASSERT_EQ(run.status, sqrp_conversion_status(c.get())) << run.err;
    if (run.status != 0) continue;
    ++played;
    const std::string midi = midi_of(c.get());
    // The first four characters are the stem in all three names: "SONG.R36" gives "SONG" and so
    // "SONG.MID".
    EXPECT_EQ(midi, read_file(d / (std::string(file).substr(0, 4) + ".MID")));
    // Each warning the C interface holds is one the program printed.
    for (std::size_t m = 0; m < sqrp_conversion_message_count(c.get()); ++m)
      if (sqrp_message_kind(c.get(), m) == SQRP_WARNING) {
        // Checked in one direction only: the program may print more than the library reports. The
        // English text is the right one to look for because the program ran with --lang=en.
        EXPECT_NE(run.err.find(sqrp_message_text(c.get(), m, SQRP_ENGLISH)), std::string::npos)
            << sqrp_message_text(c.get(), m, SQRP_ENGLISH) << "\nnot in\n" << run.err;
      }
    // Converts the song once more with no control files. A difference in the MIDI bytes then
    // proves that the files found had an effect, which equal results on both sides alone would not
    // show.
    const family::Bytes* none[3] = {nullptr, nullptr, nullptr};
    if (on && (found[0] || found[1] || found[2]) && midi != text_of(rcp_cpp(g.bytes, none, true).midi)) ++with_lead_in;
  }
  // Of 60 songs, more than 40 must have been compared as MIDI files.
  EXPECT_GT(played, 40);
  EXPECT_GT(with_lead_in, 5) << "control files must have been sent in some songs";
}

// The kind of any bytes, as the C++ interface tells it.
TEST(CApiRcp, FamilyKindOfEachKindOfFile) {
  family::Song s;
  s.tracks.push_back({});
  // Copied after the track was added, so both variants hold one empty track and differ from s in
  // layout alone.
  family::Song r36 = s, g36 = s;
  r36.layout = family::Layout::r36;
  g36.layout = family::Layout::g36;
  const family::Bytes song = family::build(s);
  const std::string seq = read_file(SQRP_SOURCE_DIR "/examples/EXAMPLE.SEQ");
  struct Case {
    const char* what;
    family::Bytes bytes;
    int kind;
  };
  const Case cases[] = {
      {"RCM 2.x", song, SQRP_FAMILY_RCP},
      {"36 tracks", family::build(r36), SQRP_FAMILY_R36},
      {"RCM 3.x", family::build(g36), SQRP_FAMILY_G36},
      {"CM6", family::cm6_file(1), SQRP_FAMILY_CM6_CONTROL_FILE},
      {"GSD", family::gsd_file(1), SQRP_FAMILY_GSD_CONTROL_FILE},
      {"a SEQ song", family::Bytes(seq.begin(), seq.end()), SQRP_FAMILY_UNKNOWN},
      {"nothing", {}, SQRP_FAMILY_UNKNOWN},
      {"the first 64 bytes of a song", family::Bytes(song.begin(), song.begin() + 64), SQRP_FAMILY_RCP},
  };
  // Asks three ways for the kind, through the direct call, the C++ interface and an info handle,
  // and wants one answer. The shortened song shows that 64 bytes are enough to tell it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sqrp_rcp_family_kind(c.bytes.data(), c.bytes.size()), c.kind);
    EXPECT_EQ(static_cast<int>(sqrp::api::rcp_family_info(c.bytes).kind), c.kind);
    const InfoPtr info(sqrp_rcp_family_info_new(c.bytes.data(), c.bytes.size()));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(sqrp_rcp_family_info_kind(info.get()), c.kind);
  }
  // A size without bytes is answered as unknown, and the pointer must not be read.
  EXPECT_EQ(sqrp_rcp_family_kind(nullptr, 64), SQRP_FAMILY_UNKNOWN);
}

// The names a song gives, in slot order, as bytes and in UTF-8.
TEST(CApiRcp, TheControlFilesASongNames) {
  family::Song s;
  s.layout = family::Layout::g36;
  s.cm6 = "MT.CM6";
  // Each character takes two bytes. The dot also ends the last hex escape, which would otherwise
  // swallow any hex digit after it.
  s.gsd = "\x83\x65\x83\x58\x83\x67.GSD";  // テスト.GSD in Shift-JIS
  s.gsd_b = "B.GSD";
  s.tracks.push_back({});
  const family::Bytes song = family::build(s);
  const InfoPtr info(sqrp_rcp_family_info_new(song.data(), song.size()));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(sqrp_rcp_family_info_is_song(info.get()), 1);
  ASSERT_EQ(sqrp_control_file_count(info.get()), 3u);
  // Only the second entry has a name whose raw bytes differ from its UTF-8 form, so it is the one
  // that shows the two calls apart.
  const struct {
    int slot;
    std::string bytes, utf8;
  } want[] = {{SQRP_CONTROL_CM6, "MT.CM6", "MT.CM6"},
              {SQRP_CONTROL_GSD, s.gsd, "テスト.GSD"},
              {SQRP_CONTROL_GSD_PORT_B, "B.GSD", "B.GSD"}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(slot_word(want[i].slot));
    EXPECT_EQ(sqrp_control_file_slot(info.get(), i), want[i].slot);
    std::size_t n = 0;
    const unsigned char* name = sqrp_control_file_name_bytes(info.get(), i, &n);
    EXPECT_EQ(bytes_text(name, n), want[i].bytes);
    EXPECT_STREQ(sqrp_control_file_name(info.get(), i), want[i].utf8.c_str());
  }
  // Out of range and NULL handles give nothing.
  std::size_t n = 99;
  // With three names the valid indices are 0 to 2, so 3 is the first one past the end.
  EXPECT_EQ(sqrp_control_file_slot(info.get(), 3), -1);
  EXPECT_EQ(sqrp_control_file_name_bytes(info.get(), 3, &n), nullptr);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(sqrp_control_file_name(info.get(), 3), nullptr);
  EXPECT_EQ(sqrp_rcp_family_info_kind(nullptr), -1);
  EXPECT_EQ(sqrp_rcp_family_info_is_song(nullptr), 0);
  EXPECT_EQ(sqrp_control_file_count(nullptr), 0u);
  // Null with a size yields no handle at all, unlike empty input with size 0, which gives a handle
  // of unknown kind.
  EXPECT_EQ(sqrp_rcp_family_info_new(nullptr, 5), nullptr);
  // A control file names none and is no song.
  const family::Bytes cm6 = family::cm6_file(2);
  const InfoPtr setup(sqrp_rcp_family_info_new(cm6.data(), cm6.size()));
  EXPECT_EQ(sqrp_rcp_family_info_is_song(setup.get()), 0);
  EXPECT_EQ(sqrp_control_file_count(setup.get()), 0u);
  // Called directly because a unique_ptr never passes null to its deleter.
  sqrp_rcp_family_info_free(nullptr);
}

// What is not a song gives status 1, no MIDI file and the reason, naming
// the song as "SONG.RCP" unless a name was set; bad slots are refused.
TEST(CApiRcp, WhatIsNoSongIsRefusedWithItsReason) {
  const family::Bytes cm6 = family::cm6_file(3);
  const std::string seq = read_file(SQRP_SOURCE_DIR "/examples/EXAMPLE.SEQ");
  const struct {
    const char* what;
    family::Bytes bytes;
    const char* id;
  } cases[] = {{"a control file", cm6, "rcp_control_file_not_song"},
               {"a SEQ song", family::Bytes(seq.begin(), seq.end()), "rcp_unreadable"},
               {"nothing", {}, "rcp_unreadable"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    RequestPtr q(sqrp_request_new());
    ASSERT_EQ(sqrp_request_set_song(q.get(), k.bytes.data(), k.bytes.size()), SQRP_OK);
    const ConversionPtr c(sqrp_rcp_to_midi(q.get()));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(sqrp_conversion_status(c.get()), 1);
    std::size_t n = 99;
    EXPECT_EQ(sqrp_conversion_midi(c.get(), &n), nullptr);
    EXPECT_EQ(n, 0u);
    ASSERT_GE(sqrp_conversion_message_count(c.get()), 1u);
    // The reason for the refusal is the last message; others may stand before it. The check above
    // keeps the subtraction from wrapping round on an empty list.
    const std::size_t last = sqrp_conversion_message_count(c.get()) - 1;
    EXPECT_STREQ(sqrp_message_id(c.get(), last), k.id);
    EXPECT_EQ(sqrp_message_kind(c.get(), last), SQRP_ERROR);
    EXPECT_NE(std::string(sqrp_message_text(c.get(), last, SQRP_ENGLISH)).find("<SONG.RCP>"), std::string::npos);
  }
  RequestPtr q(sqrp_request_new());
  // Slots run from 0 to 2, so -1 and 3 are the nearest values on either side.
  EXPECT_EQ(sqrp_request_set_control_file(q.get(), -1, cm6.data(), cm6.size()), SQRP_EINVAL);
  EXPECT_EQ(sqrp_request_set_control_file(q.get(), 3, cm6.data(), cm6.size()), SQRP_EINVAL);
  EXPECT_EQ(sqrp_request_set_control_file(q.get(), SQRP_CONTROL_CM6, nullptr, 4), SQRP_EINVAL);
  EXPECT_EQ(sqrp_request_set_control_file(nullptr, SQRP_CONTROL_CM6, cm6.data(), cm6.size()), SQRP_EINVAL);
  EXPECT_EQ(sqrp_request_set_control_files_on(nullptr, 1), SQRP_EINVAL);
  EXPECT_EQ(sqrp_rcp_to_midi(nullptr), nullptr);
  EXPECT_EQ(sqrp_conversion_family_kind(nullptr), -1);
}

// A control file set and then forgotten is not sent; the copy is the
// request's own, so the caller's buffer may change after the call.
TEST(CApiRcp, ControlFilesAreCopiedAndCanBeForgotten) {
  family::Song s;
  s.cm6 = "SETUP.CM6";
  family::Track t;
  t.events = {family::ev(family::Layout::rcp, 60, 24, 20, 100), family::fd(family::Layout::rcp)};
  s.tracks.push_back(t);
  const family::Bytes song = family::build(s);
  const family::Bytes cm6 = family::cm6_file(4);
  const family::Bytes* with[3] = {&cm6, nullptr, nullptr};
  const family::Bytes* without[3] = {nullptr, nullptr, nullptr};
  // Both reference results come from the C++ interface with no song name set, just like the C
  // request below. They must differ, or the later comparisons could not tell a sent file from a
  // forgotten one.
  const std::string sent = text_of(rcp_cpp(song, with, true).midi);
  const std::string alone = text_of(rcp_cpp(song, without, true).midi);
  ASSERT_NE(sent, alone);

  // A separate copy, because cm6 itself must stay whole while this buffer is overwritten.
  family::Bytes buffer = cm6;
  RequestPtr q(sqrp_request_new());
  ASSERT_EQ(sqrp_request_set_song(q.get(), song.data(), song.size()), SQRP_OK);
  ASSERT_EQ(sqrp_request_set_control_file(q.get(), SQRP_CONTROL_CM6, buffer.data(), buffer.size()), SQRP_OK);
  // Wiped after the setter and before the conversion: a request that had kept only the pointer
  // would now read zeros and miss the expected bytes.
  std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
  ConversionPtr c(sqrp_rcp_to_midi(q.get()));
  EXPECT_EQ(midi_of(c.get()), sent);
  // Null with size 0 is the way to forget a file, while null with any other size is refused. The
  // same request is then converted again, so a conversion does not use it up.
  ASSERT_EQ(sqrp_request_set_control_file(q.get(), SQRP_CONTROL_CM6, nullptr, 0), SQRP_OK);
  c.reset(sqrp_rcp_to_midi(q.get()));
  EXPECT_EQ(midi_of(c.get()), alone);
  // The song still names the file, so forgetting it must be reported as missing. All messages are
  // searched, as its place in the list is not part of the check.
  bool named_missing = false;
  for (std::size_t m = 0; m < sqrp_conversion_message_count(c.get()); ++m)
    named_missing = named_missing || std::string(sqrp_message_id(c.get(), m)) == "rcp_control_file_missing";
  EXPECT_TRUE(named_missing);
}
