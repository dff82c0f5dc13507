// The C interface: its version checks, the same bytes, messages and song
// data as the C++ interface and the program for generated songs, and handles
// and arguments it must refuse.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sqrp/sqrp.h"
#include "sqrp/sqrp_c.h"
#include "support.h"

using namespace test;

namespace {

// Frees through the C interface, which made the handle. When sqrp_request_new_for refuses a
// version and gives null, the unique_ptr does not call this.
struct RequestFree {
  void operator()(sqrp_request* r) const { sqrp_request_free(r); }
};
struct ConversionFree {
  void operator()(sqrp_conversion* c) const { sqrp_conversion_free(c); }
};
using RequestPtr = std::unique_ptr<sqrp_request, RequestFree>;
using ConversionPtr = std::unique_ptr<sqrp_conversion, ConversionFree>;

// Null gives an empty string, so a result that was not made compares equal to an empty vector on
// the C++ side.
std::string bytes_text(const unsigned char* p, std::size_t n) {
  return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
}
std::string text_of(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Read from disk on the first call and kept until the program ends. The reference stays valid, and
// callers that want to change bytes must take a copy, as Mutations::song does.
const std::string& example_song() {
  static const std::string s = read_file(SQRP_SOURCE_DIR "/examples/EXAMPLE.SEQ");
  return s;
}
const std::string& example_table() {
  static const std::string s = read_file(SQRP_SOURCE_DIR "/examples/rhythm.tbl");
  return s;
}

// A null table means the setter is not called, which differs from a table with no bytes. The
// request is freed on return, after the conversion was made, so the tests read results whose
// request no longer exists.
ConversionPtr convert_c(const std::string& song, const std::string* table, unsigned options) {
  RequestPtr q(sqrp_request_new());
  EXPECT_NE(q, nullptr);
  EXPECT_EQ(sqrp_request_set_song(q.get(), song.data(), song.size()), SQRP_OK);
  if (table) {
    EXPECT_EQ(sqrp_request_set_rhythm_table(q.get(), table->data(), table->size()), SQRP_OK);
  }
  EXPECT_EQ(sqrp_request_set_options(q.get(), options), SQRP_OK);
  return ConversionPtr(sqrp_convert_song(q.get()));
}

// Builds the C++ request that matches convert_c, turning each option bit into its own field. A new
// option has to be added here and in program_words, or the three sides would convert with
// different settings.
sqrp::api::Result convert_cpp(const std::string& song, const std::string* table, unsigned options) {
  sqrp::api::Request q;
  q.song = {reinterpret_cast<const std::uint8_t*>(song.data()), song.size()};
  if (table) q.rhythm_table = *table;
  // The mask leaves either zero or the flag's own value, and the comparison turns that into a
  // bool.
  q.options.skip_fb01 = (options & SQRP_SKIP_FB01) != 0;
  q.options.skip_mt32 = (options & SQRP_SKIP_MT32) != 0;
  q.options.skip_tx = (options & SQRP_SKIP_TX) != 0;
  q.options.timebase_for_midifile = (options & SQRP_MIDIFILE_TEMPO) != 0;
  q.options.no_user_exclusive = (options & SQRP_NO_USER_EXCLUSIVE) != 0;
  // The one inverted option: the C bit asks for quiet, while the C++ field switches messages on.
  q.options.messages_on = (options & SQRP_QUIET) == 0;
  q.options.smf = (options & SQRP_SMF) != 0;
  return sqrp::api::convert(q);
}

// Everything the C interface gives, against the C++ result of the same song.
void expect_same(const sqrp_conversion* c, const sqrp::api::Result& r) {
  // Reused for each byte result. Every call that fills it is a separate statement, so the new size
  // is in place before bytes_text reads it.
  std::size_t n = 0;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(sqrp_conversion_status(c), r.status);
  const unsigned char* rcp = sqrp_conversion_rcp(c, &n);
  EXPECT_EQ(bytes_text(rcp, n), text_of(r.rcp));
  const unsigned char* midi = sqrp_conversion_midi(c, &n);
  EXPECT_EQ(bytes_text(midi, n), text_of(r.midi));
  EXPECT_EQ(sqrp_conversion_warnings(c), r.warnings);
  // Equal counts are required before the loop, since the index is used on the vector without a
  // bounds check. The comment lines and tracks below are guarded in the same way.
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
  const sqrp::api::SongInfo& s = r.song;
  // The C side answers with 1 or 0, so the bool is spelled out as the exact number expected.
  EXPECT_EQ(sqrp_song_known(c), s.known ? 1 : 0);
  EXPECT_EQ(std::string(sqrp_song_title(c)), s.title);
  const unsigned char* title = sqrp_song_title_bytes(c, &n);
  EXPECT_EQ(bytes_text(title, n), text_of(s.title_bytes));
  ASSERT_EQ(sqrp_song_comment_line_count(c), s.comment_lines.size());
  // Each line is compared twice, as text and as raw bytes. The count check covers the text list,
  // and the byte list is read with the same index.
  for (std::size_t i = 0; i < s.comment_lines.size(); ++i) {
    EXPECT_EQ(std::string(sqrp_song_comment_line(c, i)), s.comment_lines[i]);
    const unsigned char* line = sqrp_song_comment_line_bytes(c, i, &n);
    EXPECT_EQ(bytes_text(line, n), text_of(s.comment_line_bytes[i]));
  }
  EXPECT_EQ(sqrp_song_timebase(c), s.timebase);
  EXPECT_EQ(sqrp_song_tempo(c), s.tempo);
  EXPECT_EQ(sqrp_song_beat_numerator(c), s.beat_numerator);
  EXPECT_EQ(sqrp_song_beat_denominator(c), s.beat_denominator);
  EXPECT_EQ(sqrp_song_key(c), s.key);
  ASSERT_EQ(sqrp_song_track_count(c), s.tracks.size());
  // Tracks are addressed by their place in the list; the track's own number is a separate value
  // and is compared like the others.
  for (std::size_t i = 0; i < s.tracks.size(); ++i) {
    EXPECT_EQ(sqrp_track_number(c, i), s.tracks[i].number);
    EXPECT_EQ(sqrp_track_channel(c, i), s.tracks[i].channel);
    EXPECT_EQ(sqrp_track_events(c, i), s.tracks[i].events);
    EXPECT_EQ(sqrp_track_warnings(c, i), s.tracks[i].warnings);
  }
}

// The example song with a few bytes changed past the header's magic, cut
// short now and then, and options drawn at random.
struct Mutations {
  // One generator feeds both songs and options, so the order of calls decides what a seed
  // produces.
  std::mt19937 rng;
  explicit Mutations(unsigned seed) : rng(seed) {}
  // Both ends are included: pick(0, 9) has ten outcomes.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  std::string song() {
    // A copy, because the example is shared by all tests and must keep its bytes.
    std::string s = example_song();
    // Makes none to six changes at offsets from 3 up, leaving the first three bytes alone. An
    // offset can come up twice and a new byte can equal the old one, so fewer bytes may really
    // differ.
    for (int k = pick(0, 6); k > 0; --k)
      s[static_cast<std::size_t>(pick(3, static_cast<int>(s.size()) - 1))] = static_cast<char>(pick(0, 255));
    // One song in ten is cut to a length between 0 and its full size, both included, so an empty
    // song can occur.
    if (pick(0, 9) == 0) s.resize(static_cast<std::size_t>(pick(0, static_cast<int>(s.size()))));
    return s;
  }
  // 0 to 127 covers each combination of the low seven bits.
  unsigned options() { return static_cast<unsigned>(pick(0, 127)); }
};

// The program's words for the same options.
std::vector<std::string> program_words(unsigned options) {
  // The words come out in the order of the table, whatever the bits are. Options 0 gives an empty
  // list.
  std::vector<std::string> w;
  const std::pair<unsigned, const char*> flags[] = {{SQRP_SKIP_FB01, "-b"},        {SQRP_SKIP_MT32, "-m"},
                                                    {SQRP_SKIP_TX, "-t"},          {SQRP_MIDIFILE_TEMPO, "-c"},
                                                    {SQRP_NO_USER_EXCLUSIVE, "-x"}, {SQRP_QUIET, "-d"},
                                                    {SQRP_SMF, "--smf"}};
  for (const auto& [flag, word] : flags)
    if (options & flag) w.push_back(word);
  return w;
}

}  // namespace

TEST(CApi, VersionMacrosCallsAndChecksAgree) {
  // Compares the macros seen at compile time with what the library reports at run time, so headers
  // and a library of different versions would fail here.
  EXPECT_STREQ(SQRP_VERSION_STRING, SQRP_VERSION_TEXT);
  EXPECT_STREQ(sqrp_library_version(), SQRP_VERSION_TEXT);
  EXPECT_EQ(std::string(sqrp::api::version()), SQRP_VERSION_TEXT);
  EXPECT_EQ(std::to_string(SQRP_VERSION_MAJOR) + "." + std::to_string(SQRP_VERSION_MINOR) + "." +
                std::to_string(SQRP_VERSION_PATCH),
            SQRP_VERSION_TEXT);
  // Two decimal digits each for minor and patch: a version 1.2.3 would give 1 * 10000 + 2 * 100 +
  // 3 = 10203.
  EXPECT_EQ(sqrp_library_version_number(),
            static_cast<unsigned long>(SQRP_VERSION_MAJOR * 10000 + SQRP_VERSION_MINOR * 100 + SQRP_VERSION_PATCH));
  EXPECT_EQ(SQRP_LIBRARY_COMPATIBLE(), 1);
  struct Case {
    unsigned major, minor;
    int compatible;
  };
  // The major version must match exactly, and the minor version of the headers may not be above
  // the library's.
  const Case cases[] = {
      {SQRP_VERSION_MAJOR, SQRP_VERSION_MINOR, 1},
      {SQRP_VERSION_MAJOR, 0, 1},                       // headers of an earlier minor version
      {SQRP_VERSION_MAJOR, SQRP_VERSION_MINOR + 1, 0},  // headers newer than the library
      {SQRP_VERSION_MAJOR + 1, 0, 0},
      {SQRP_VERSION_MAJOR - 1, SQRP_VERSION_MINOR, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    EXPECT_EQ(sqrp_library_compatible(c.major, c.minor), c.compatible);
    // Creating a request applies the same rule: an incompatible version gives null instead of a
    // handle.
    RequestPtr q(sqrp_request_new_for(c.major, c.minor));
    EXPECT_EQ(q != nullptr, c.compatible == 1);
  }
}

TEST(CApi, ExampleSongGivesTheProgramsBytes) {
  TempDir d;
  write_file(d / "EXAMPLE.SEQ", example_song());
  // The program finds the table as a file beside the song, while the library call below gets the
  // same bytes from memory.
  write_file(d / "rhythm.tbl", example_table());
  RunOptions in_dir;
  in_dir.cwd = d.path;
  // Has to succeed before the two output files can be read back.
  ASSERT_EQ(run_sqrp({"EXAMPLE.SEQ", "--smf"}, in_dir).status, 0);
  // The flag matches the --smf word above; both sides are asked for the MIDI file as well as the
  // RCP file.
  const ConversionPtr c = convert_c(example_song(), &example_table(), SQRP_SMF);
  ASSERT_EQ(sqrp_conversion_status(c.get()), 0);
  std::size_t n = 0;
  const unsigned char* rcp = sqrp_conversion_rcp(c.get(), &n);
  EXPECT_EQ(bytes_text(rcp, n), read_file(d / "EXAMPLE.RCP"));
  const unsigned char* midi = sqrp_conversion_midi(c.get(), &n);
  EXPECT_EQ(bytes_text(midi, n), read_file(d / "EXAMPLE.MID"));
  // The title comes out as UTF-8, with Japanese and Latin letters in one string.
  EXPECT_STREQ(sqrp_song_title(c.get()), "サンプル曲 Example Song");
}

// Every tenth song is also converted by the program, with the same options.
TEST(CApi, GeneratedSongsGiveWhatTheCppInterfaceAndTheProgramGive) {
  Mutations gen(3203);
  int converted = 0;
  // One folder serves all songs, so each run of the program writes over the files of the run
  // before.
  TempDir d;
  write_file(d / "rhythm.tbl", example_table());
  RunOptions in_dir;
  in_dir.cwd = d.path;
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE("generated song " + std::to_string(i));
    // Drawn in its own statement before the options, which fixes the order in which the shared
    // generator is used.
    const std::string song = gen.song();
    const unsigned options = gen.options();
    const ConversionPtr c = convert_c(song, &example_table(), options);
    const sqrp::api::Result r = convert_cpp(song, &example_table(), options);
    // Runs for refused songs too: status, messages and song data must agree even when nothing was
    // converted.
    expect_same(c.get(), r);
    if (r.status == 0) ++converted;
    // Runs the program for songs 0, 10 and so on up to 290, 30 in all, since starting a process
    // costs far more than a library call.
    if (i % 10 != 0) continue;
    write_file(d / "SONG.SEQ", song);
    std::vector<std::string> words = {"SONG.SEQ", "OUT.RCP"};
    for (const std::string& w : program_words(options)) words.push_back(w);
    const RunResult run = run_sqrp(words, in_dir);
    // A mismatch ends the test and prints what the program wrote to its error output. A song
    // refused by both sides has no files to compare.
    ASSERT_EQ(run.status, sqrp_conversion_status(c.get())) << run.err;
    if (run.status != 0) continue;
    std::size_t n = 0;
    const unsigned char* rcp = sqrp_conversion_rcp(c.get(), &n);
    EXPECT_EQ(bytes_text(rcp, n), read_file(d / "OUT.RCP"));
    // Read only when this song asked for it: without the flag, OUT.MID could still be the file of
    // an earlier song.
    if (options & SQRP_SMF) {
      const unsigned char* midi = sqrp_conversion_midi(c.get(), &n);
      EXPECT_EQ(bytes_text(midi, n), read_file(d / "OUT.MID"));
    }
  }
  // The mutations are meant to leave many songs convertible.
  EXPECT_GT(converted, 100);
}

TEST(CApi, WithoutATableTheDefaultIsUsedAndSaidSo) {
  // The null table leaves the setter uncalled. Quiet is set so that the notice about the table
  // stands out from ordinary messages.
  const ConversionPtr c = convert_c(example_song(), nullptr, SQRP_QUIET);
  const sqrp::api::Result with_default = convert_cpp(example_song(), nullptr, SQRP_QUIET);
  expect_same(c.get(), with_default);
  ASSERT_EQ(sqrp_conversion_status(c.get()), 0);
  // Checked first because the lines below read message 0.
  ASSERT_GE(sqrp_conversion_message_count(c.get()), 1u);
  // A quiet conversion still names the table it was not given.
  EXPECT_STREQ(sqrp_message_id(c.get(), 0), "rhythm_table_bundled");
  EXPECT_EQ(sqrp_message_kind(c.get(), 0), SQRP_NOTICE);
  EXPECT_STREQ(sqrp_message_text(c.get(), 0, SQRP_ENGLISH), "Using the library's built-in default rhythm table.\n");
  // The same bytes as with the installed table given.
  const std::string installed = read_file(SQRP_SOURCE_DIR "/data/rhythm.tbl");
  // Gives the installed table explicitly. Equal RCP bytes then show that the built-in default has
  // the same effect on this song.
  const ConversionPtr given = convert_c(example_song(), &installed, SQRP_QUIET);
  std::size_t n1 = 0, n2 = 0;
  const unsigned char* a = sqrp_conversion_rcp(c.get(), &n1);
  const unsigned char* b = sqrp_conversion_rcp(given.get(), &n2);
  EXPECT_EQ(bytes_text(a, n1), bytes_text(b, n2));
  // With a table given, the quiet conversion says nothing at all, so the message seen above comes
  // from the missing table alone.
  EXPECT_EQ(sqrp_conversion_message_count(given.get()), 0u);
}

TEST(CApi, AnEmptyTableIsAnErrorWithItsReason) {
  // Empty: no bytes, only line ends and blanks, or nothing before a Ctrl-Z.
  for (const std::string& table : {std::string(), std::string("\r\n\n  \t\n"), std::string("\x1A" "Kick\t3 36\n")}) {
    // The size names the case, since the tables hold control characters: the three are 0, 7 and 11
    // bytes long.
    SCOPED_TRACE("table of " + std::to_string(table.size()) + " bytes");
    // The pointer is not null even for the empty string, so the table counts as given. That is why
    // an error is expected here and not the built-in default.
    const ConversionPtr c = convert_c(example_song(), &table, 0);
    EXPECT_EQ(sqrp_conversion_status(c.get()), 1);
    std::size_t n = 0;
    EXPECT_EQ(sqrp_conversion_rcp(c.get(), &n), nullptr);
    EXPECT_EQ(n, 0u);
    // Exactly one message, so the reason is not followed by further errors about the song.
    ASSERT_EQ(sqrp_conversion_message_count(c.get()), 1u);
    EXPECT_STREQ(sqrp_message_id(c.get(), 0), "rhythm_table_empty");
    EXPECT_EQ(sqrp_message_kind(c.get(), 0), SQRP_ERROR);
    // The song itself is the good example, yet no data about it is given once the table has been
    // refused.
    EXPECT_EQ(sqrp_song_known(c.get()), 0);
  }
}

TEST(CApi, SettersRefuseWhatTheyCannotTake) {
  RequestPtr q(sqrp_request_new());
  ASSERT_NE(q, nullptr);
  // The cases pass a size of 3, so a setter that takes the table gets only "Kic". The tests here
  // look at the return value and not at the contents.
  const char table[] = "Kick\t3 36\n";
  struct Case {
    const char* what;
    int result;
    int expected;
  };
  // The setters run while this array is being built, in the order written, because a braced list
  // is evaluated from left to right. They change q as they go: afterwards it holds no song and a
  // program table for track 8.
  const Case cases[] = {
      {"song: no bytes with a size", sqrp_request_set_song(q.get(), nullptr, 5), SQRP_EINVAL},
      {"song: none", sqrp_request_set_song(q.get(), nullptr, 0), SQRP_OK},
      {"rhythm table: no bytes with a size", sqrp_request_set_rhythm_table(q.get(), nullptr, 3), SQRP_EINVAL},
      {"program table of track 0", sqrp_request_set_program_table(q.get(), 0, table, 3), SQRP_EINVAL},
      {"program table of track 9", sqrp_request_set_program_table(q.get(), 9, table, 3), SQRP_EINVAL},
      {"program table of track 8", sqrp_request_set_program_table(q.get(), 8, table, 3), SQRP_OK},
      {"program table of track 1, none", sqrp_request_set_program_table(q.get(), 1, nullptr, 0), SQRP_OK},
      {"song name NULL", sqrp_request_set_song_name(q.get(), nullptr), SQRP_EINVAL},
      {"no request: song", sqrp_request_set_song(nullptr, table, 3), SQRP_EINVAL},
      {"no request: name", sqrp_request_set_song_name(nullptr, "A.SEQ"), SQRP_EINVAL},
      {"no request: rhythm table", sqrp_request_set_rhythm_table(nullptr, table, 3), SQRP_EINVAL},
      {"no request: program table", sqrp_request_set_program_table(nullptr, 1, table, 3), SQRP_EINVAL},
      {"no request: options", sqrp_request_set_options(nullptr, 0), SQRP_EINVAL},
  };
  // Only compares results already collected. EXPECT lets the remaining cases report even when one
  // fails.
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
  EXPECT_EQ(sqrp_convert_song(nullptr), nullptr);
  // A request without a song converts to the "too short" error, named as set.
  ASSERT_EQ(sqrp_request_set_program_table(q.get(), 8, nullptr, 0), SQRP_OK);
  ASSERT_EQ(sqrp_request_set_song_name(q.get(), "EMPTY.SEQ"), SQRP_OK);
  const ConversionPtr c(sqrp_convert_song(q.get()));
  EXPECT_EQ(sqrp_conversion_status(c.get()), 1);
  // The error that stopped the conversion is the last message in the list.
  const std::size_t last = sqrp_conversion_message_count(c.get()) - 1;
  EXPECT_STREQ(sqrp_message_id(c.get(), last), "song_too_short");
  EXPECT_NE(std::string(sqrp_message_text(c.get(), last, SQRP_ENGLISH)).find("EMPTY.SEQ"), std::string::npos);
}

TEST(CApi, NullHandlesAndIndicesOutOfRangeGiveNothing) {
  const ConversionPtr c = convert_c(example_song(), &example_table(), 0);
  ASSERT_EQ(sqrp_conversion_status(c.get()), 0);
  ASSERT_GT(sqrp_conversion_message_count(c.get()), 0u);
  // Valid indices end one below the count, so the count itself is the first index out of range.
  const std::size_t past_messages = sqrp_conversion_message_count(c.get());
  const std::size_t past_tracks = sqrp_song_track_count(c.get());
  // Pins the example's track count, so that a change to the song is noticed here.
  ASSERT_EQ(past_tracks, 18u);
  // Null first, then a good handle with bad indices. The casts give both entries one type, without
  // which the braced list could not be deduced.
  for (const sqrp_conversion* h : {static_cast<const sqrp_conversion*>(nullptr), static_cast<const sqrp_conversion*>(c.get())}) {
    SCOPED_TRACE(h ? "index out of range" : "NULL handle");
    std::size_t n = 99;
    // These calls take no index, so only the null handle can make them give nothing. On the good
    // handle they would return real data.
    if (!h) {
      EXPECT_EQ(sqrp_conversion_status(h), -1);
      EXPECT_EQ(sqrp_conversion_rcp(h, &n), nullptr);
      EXPECT_EQ(n, 0u);
      // Set back before each call, so that a zero left by the previous one cannot pass for this
      // call's answer.
      n = 99;
      EXPECT_EQ(sqrp_conversion_midi(h, &n), nullptr);
      EXPECT_EQ(n, 0u);
      EXPECT_EQ(sqrp_conversion_warnings(h), 0);
      EXPECT_EQ(sqrp_conversion_message_count(h), 0u);
      EXPECT_EQ(sqrp_song_known(h), 0);
      EXPECT_EQ(sqrp_song_title(h), nullptr);
      n = 99;
      EXPECT_EQ(sqrp_song_title_bytes(h, &n), nullptr);
      EXPECT_EQ(n, 0u);
      EXPECT_EQ(sqrp_song_comment_line_count(h), 0u);
      EXPECT_EQ(sqrp_song_track_count(h), 0u);
      EXPECT_EQ(sqrp_song_timebase(h), 0);
    }
    // The same answers are expected in both rounds: a caller cannot tell a null handle from a bad
    // index. Kind gives -1 here, while track and measure give 0.
    EXPECT_EQ(sqrp_message_kind(h, past_messages), -1);
    EXPECT_EQ(sqrp_message_id(h, past_messages), nullptr);
    EXPECT_EQ(sqrp_message_text(h, past_messages, SQRP_ENGLISH), nullptr);
    EXPECT_EQ(sqrp_message_track(h, past_messages), 0);
    EXPECT_EQ(sqrp_message_measure(h, past_messages), 0);
    // Index 9 is expected to lie past the example's comment lines.
    EXPECT_EQ(sqrp_song_comment_line(h, 9), nullptr);
    n = 99;
    EXPECT_EQ(sqrp_song_comment_line_bytes(h, 9, &n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(sqrp_track_number(h, past_tracks), 0);
    // The channel answers with -1, unlike the number, event and warning counts around it, which
    // answer with 0.
    EXPECT_EQ(sqrp_track_channel(h, past_tracks), -1);
    EXPECT_EQ(sqrp_track_events(h, past_tracks), 0u);
    EXPECT_EQ(sqrp_track_warnings(h, past_tracks), 0);
  }
  // A language other than the two.
  EXPECT_EQ(sqrp_message_text(c.get(), 0, 2), nullptr);
  // Sizes may be left out.
  EXPECT_NE(sqrp_conversion_rcp(c.get(), nullptr), nullptr);
  // Called by hand because the unique_ptr deleters are not run for null.
  sqrp_conversion_free(nullptr);
  sqrp_request_free(nullptr);
}
