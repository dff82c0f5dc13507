// sqrp: one 芸達者 song (.SEQ) converted in memory to an RCM 2.x song (.RCP)
// and, when asked, a Standard MIDI File.
//
// Bytes and texts in, bytes and structured messages out: no files, no
// environment, no global state, no threads, and no exception leaves
// convert(). Many conversions may run at once on different threads.
//
// The command line is one user of this interface; it finds the files,
// searches for the tables, shows the messages on a console and waits for a
// key where a message asks for one.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sqrp::api {

// The conversion choices of the DOS command line.
struct Options {
  bool skip_fb01 = false;              // -b: FB-01 parameter changes are not converted
  bool skip_mt32 = false;              // -m: MT-32 parameter changes are not converted
  bool skip_tx = false;                // -t: TX parameter changes are not converted
  bool timebase_for_midifile = false;  // -c: the tempo as a MIDI file converter wants it
  bool no_user_exclusive = false;      // -x: no user exclusives (RCM 2.1 and older)
  bool messages_on = true;             // -d turns it off: no progress messages
  bool smf = false;                    // --smf: also make the MIDI file
};

// Where the RCP bytes go as they are made, when not into Result::rcp: a
// caller that writes the file as the song converts (a failed write then
// stops the conversion at the step that made it).
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Appends; false when the bytes were refused.
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
  // Bytes over earlier ones at `offset`; the end stays where it is.
  virtual bool write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
  // Hands buffered bytes over, so that a refusal is found now.
  virtual bool flush() { return true; }
};

// The rhythm and program tables parsed once, for many songs (a batch); read
// only, so conversions on several threads may share them.
struct PreparedTables;

// How much memory a conversion may take for a melody track's events and
// for rhythm patterns before it reports that memory is exhausted; lowered by
// tests, which cannot otherwise reach those messages.
struct Limits {
  std::size_t track_events = SIZE_MAX;
  std::size_t rhythm_patterns = SIZE_MAX;
};

struct Request {
  std::span<const std::uint8_t> song;  // the whole .SEQ file
  std::string song_name = "SONG.SEQ";  // how messages name the song
  // The rhythm definition table as its file holds it (CR LF or LF, an
  // optional Ctrl-Z end). None: the library's own copy of the default table
  // (share/sqrp/rhythm.tbl), and a notice says so. A table given but empty
  // (no text before its end) is an error, "rhythm_table_empty".
  std::optional<std::string_view> rhythm_table;
  // The program-number table of each melody track 1-8 (index 0-7), as its
  // file holds it; none leaves the track's program numbers as they are.
  std::array<std::optional<std::string_view>, 8> program_tables;
  // When set, used instead of rhythm_table and program_tables.
  const PreparedTables* tables = nullptr;
  Options options;
  Limits limits;
  // When set, the RCP bytes go there and Result::rcp stays empty.
  ByteSink* rcp_sink = nullptr;
  // With false, only the counts and bytes of the result are filled in: the
  // messages go to the handler alone (see convert).
  bool keep_messages = true;
};

enum class Kind {
  progress,  // standard output, silenced by -d
  notice,    // standard output whatever -d says (the out-of-memory message, the FM-Towns lines)
  warning,   // standard error: a fault of the song's data; the conversion goes on
  error,     // standard error: the reason the song was not converted, or a failed step
  key_wait,  // the DOS tool waits for one key press here (after a data warning)
};

struct Argument {
  enum class Type { number, name, song_text, pointer };
  Type type = Type::number;
  long long number = 0;  // number; pointer as an integer
  // name: as given; song_text: the song's Shift-JIS bytes. In a message
  // passed to a handler it is valid during the call; in Result::messages it
  // lives as long as the message.
  std::string_view text;
};

struct Message {
  Kind kind = Kind::progress;
  std::string_view id;         // stable, e.g. "uninterpretable"; "" for key_wait
  std::string_view format_ja;  // printf-like UTF-8 format, Japanese
  std::string_view format_en;  // the same in English
  std::vector<Argument> args;
  std::string text_ja, text_en;  // formatted, UTF-8 (song text decoded from Shift-JIS)
  int track = 0;                 // 1-18 where one applies, else 0
  int measure = 0;               // the melody track's measure (from 1) where one applies, else 0
  // What the text arguments of a kept message point into.
  std::shared_ptr<const std::string> storage;
};

// What the song itself says, as read from its header and as its tracks were
// written. Texts come twice: UTF-8 (decoded from Shift-JIS, zero bytes left
// out) and the bytes as the song stores them.
struct TrackSummary {
  int number = 0;           // 1-18
  int channel = -1;         // 0-15 port A, 16-31 port B; -1: muted
  std::size_t events = 0;   // the 4-byte events of the block, its end mark included
  int warnings = 0;         // data warnings (as Result::warnings counts them) on this track
};

struct SongInfo {
  bool known = false;  // the song's header was read: the fields below hold it
  std::string title;
  std::vector<std::uint8_t> title_bytes;  // up to the first zero byte
  std::vector<std::string> comment_lines;  // the nine lines the converter shows
  std::vector<std::vector<std::uint8_t>> comment_line_bytes;
  int timebase = 0;  // ticks per quarter note
  int tempo = 0;     // as written to the RCP file (1-255; -c applied)
  int beat_numerator = 0, beat_denominator = 0;
  int key = 0;       // the key code of the song header
  std::vector<TrackSummary> tracks;  // each track block written, in order
};

struct Result {
  // 0: the song converted (the rcp bytes are complete, and so is the MIDI
  // file when asked for); 1: it did not (the rcp bytes are what had been
  // written when the conversion stopped, and there is no MIDI file).
  int status = 1;
  std::vector<std::uint8_t> rcp;
  std::vector<std::uint8_t> midi;   // with options.smf and a complete RCP file
  std::vector<Message> messages;    // in order, when keep_messages
  int warnings = 0;                 // data warnings, key waits included
  SongInfo song;                    // filled in whether or not the song converted
};

// Receives each message as the conversion makes it (text_ja and text_en
// left empty: the handler formats with format_ja/format_en and args). A
// handler must not throw.
class MessageHandler {
 public:
  virtual ~MessageHandler() = default;
  virtual void message(const Message& m) = 0;
};

// Converts one song. Never throws: running out of memory gives status 1 and
// the out-of-memory message.
[[nodiscard]] Result convert(const Request& request, MessageHandler* handler = nullptr) noexcept;

struct Prepared {
  int status = 1;  // 0 when both kinds of table could be read
  const PreparedTables* tables = nullptr;  // owned by the Prepared
  std::vector<Message> messages;           // why a table could not be read
  Prepared() = default;
  Prepared(Prepared&&) noexcept;
  Prepared& operator=(Prepared&&) noexcept;
  ~Prepared();
};
[[nodiscard]] Prepared prepare_tables(std::string_view rhythm_table,
                                      const std::array<std::optional<std::string_view>, 8>& program_tables) noexcept;

// A message's format with its arguments, in UTF-8: what text_ja or text_en
// holds.
[[nodiscard]] std::string format_message(std::string_view format, std::span<const Argument> args);

// The version of the converter, e.g. "2.0.0".
[[nodiscard]] std::string_view version() noexcept;

// The rhythm table used when a request brings none (share/sqrp/rhythm.tbl).
[[nodiscard]] std::string_view default_rhythm_table() noexcept;

// ==== RCP-family songs to MIDI ===============================================
// A song of the RCP family (an RCM 2.x .RCP with 18 tracks, its 36-track
// form .R36, or an RCM 3.x .G36), told by its first bytes whatever its name,
// played into a Standard MIDI File. Like convert(): bytes in, bytes and
// messages out, no files; the caller finds the control files the song names
// and hands over their bytes.

enum class RcpFamilyKind {
  unknown,           // not of the family
  rcp,               // RCM 2.x, 18 tracks
  r36,               // RCM 2.x, 36 tracks
  g36,               // RCM 3.x
  cm6_control_file,  // an MT-32 / CM-64 setup: not a song
  gsd_control_file,  // a GS setup: not a song
};

// Which header field names a control file.
enum class ControlFileSlot { cm6, gsd, gsd_port_b };

struct ControlFileName {
  ControlFileSlot slot = ControlFileSlot::cm6;
  // The name as the song holds it (Shift-JIS bytes), cut at its first zero
  // byte, trimmed, with no folder part: look for exactly this name in the
  // song's own folder, then for a name that differs only in ASCII case. A
  // name with bytes of 0x80 or more: utf8 first, then these bytes.
  std::string name;
  std::string utf8;  // the same name decoded from Shift-JIS
};

struct RcpFamilyInfo {
  RcpFamilyKind kind = RcpFamilyKind::unknown;
  bool is_song = false;                        // rcp, r36 or g36 with its whole song header
  std::vector<ControlFileName> control_files;  // the non-empty names, in slot order
};

// What the bytes are, and which control files a song names.
[[nodiscard]] RcpFamilyInfo rcp_family_info(std::span<const std::uint8_t> bytes) noexcept;

struct ControlFileBytes {
  ControlFileSlot slot = ControlFileSlot::cm6;
  std::span<const std::uint8_t> bytes;  // the whole file
};

struct RcpRequest {
  std::span<const std::uint8_t> song;  // the whole song file
  std::string song_name = "SONG.RCP";  // how messages name the song
  // false (--no-control-files): no lead-in; each name the song gives is a warning.
  bool control_files = true;
  // The named control files that were found; a named one missing here is a warning.
  std::vector<ControlFileBytes> control_file_bytes;
  bool keep_messages = true;  // false: the messages go to the handler alone
  // At most this many events are played over all tracks (lowered by tests
  // and fuzzing; the song's own limit applies whatever this says).
  std::size_t played_event_limit = SIZE_MAX;
};

struct RcpResult {
  // 0: the MIDI file is complete; 1: none was made (not a song of the
  // family, a control file, or out of memory), and midi is empty.
  int status = 1;
  RcpFamilyKind kind = RcpFamilyKind::unknown;
  std::vector<std::uint8_t> midi;
  std::vector<Message> messages;  // in order, when keep_messages
  int warnings = 0;
};

// Plays one RCP-family song into a MIDI file. Never throws.
[[nodiscard]] RcpResult rcp_to_midi(const RcpRequest& request, MessageHandler* handler = nullptr) noexcept;
// ==== end of RCP-family songs ================================================

// ==== Disk images ==============================================================
// The files of a PC-98 disk image (every format the command line reads:
// raw floppies by content and size, D88, FDI, NFD, DIM, HDI and NHD hard
// disks), listed and read from its bytes. Names are data: an entry whose
// name could leave a folder or hide what it is (".", "..", a separator, a
// control character) is never an entry, only a problem.

// Why an image, or a part of it, cannot be read, as the command line's
// message says it.
struct ImageReason {
  std::string_view id;           // the message's stable name, e.g. "image_file_damaged"; "" for none
  std::string text_ja, text_en;  // UTF-8, as the console shows it (a line break at its end)
};

struct DiskEntry {
  std::string path;        // UTF-8, '/' between folders: long names, else the 8.3 names decoded
  std::string path_bytes;  // the 8.3 names as stored (Shift-JIS), '/' between folders
  std::uint64_t size = 0;  // 0 for a folder
  bool directory = false;
  bool song = false;        // a name ending in .SEQ (any case)
  bool rcp_family = false;  // a name ending in .RCP, .R36 or .G36 (any case)
  std::string damage;       // why its bytes cannot be read; empty when they can
  ImageReason damage_reason;  // the same as a message in both languages; no id when it can be read
};

class DiskImage {
 public:
  // The image whose bytes these are (borrowed: they must outlive it), its
  // kind told by its content, else by the extension of `name`, which
  // messages name it by. Null, with the reason in `why` and `reason` when
  // given, when it cannot be read.
  [[nodiscard]] static std::unique_ptr<DiskImage> open(std::span<const std::uint8_t> bytes, std::string_view name = {},
                                                       std::string* why = nullptr,
                                                       ImageReason* reason = nullptr) noexcept;
  virtual ~DiskImage() = default;
  // Every folder and file, each folder before what it holds.
  virtual const std::vector<DiskEntry>& entries() const noexcept = 0;
  // What is damaged (a folder whose chain loops, a name refused), as text.
  virtual const std::vector<std::string>& problems() const noexcept = 0;
  // The same, each as a message in both languages.
  virtual const std::vector<ImageReason>& problem_reasons() const noexcept = 0;
  // The bytes of entry `index`; none, with the reason in `why` and
  // `reason` when given, for a folder, an index out of range or a damaged file.
  [[nodiscard]] virtual std::optional<std::vector<std::uint8_t>> read(std::size_t index, std::string* why = nullptr,
                                                                      ImageReason* reason = nullptr) const noexcept = 0;
};
// ==== end of disk images =======================================================

}  // namespace sqrp::api
