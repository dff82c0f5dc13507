// The C interface: opaque handles over api::convert, api::rcp_to_midi and
// api::DiskImage. A request owns copies of its texts and control files; a
// conversion owns the api::Result and hands out pointers into it; an image
// keeps the bytes of each entry it has read until it is freed.
#include <array>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sqrp/sqrp.h"
#include "sqrp/sqrp_c.h"

// Input for both sqrp_convert_song and sqrp_rcp_to_midi; each reads the fields it needs. `song` is
// the exception to the ownership of the rest: it only points at the caller's memory, which has to
// stay until the conversion has returned. An optional without a value means the caller set
// nothing.
struct sqrp_request {
  std::span<const std::uint8_t> song;
  std::optional<std::string> song_name;  // none: "SONG.SEQ" or "SONG.RCP" by the call
  std::optional<std::string> rhythm_table;
  std::array<std::optional<std::string>, 8> program_tables;
  // SQRP_* bits, decoded by options_of only when a song is converted. 0 leaves the switches off
  // and the messages on.
  unsigned options = 0;
  std::array<std::optional<std::string>, 3> control_files;  // by SQRP_CONTROL_* slot
  bool control_files_on = true;
};

// Shared by both kinds of conversion, so one set of accessors serves them. sqrp_rcp_to_midi fills
// only part of `result`; the song details and the .RCP bytes keep their defaults. `ids` runs
// parallel to `result.messages`.
struct sqrp_conversion {
  sqrp::api::Result result;
  std::vector<std::string> ids;  // each message's id, ending in a zero byte
  int family_kind = SQRP_FAMILY_UNKNOWN;
};

// Pointers handed out for control-file names lead into `info`, so they end with the handle.
struct sqrp_rcp_family_info {
  sqrp::api::RcpFamilyInfo info;
};

// A reason with its id as a C string.
struct sqrp_reason {
  sqrp::api::ImageReason reason;
  std::string id;
  // The id is copied while `r` is still whole, before it is moved from. The copy can run out of
  // memory, so callers catch bad_alloc.
  void set(sqrp::api::ImageReason r) {
    id.assign(r.id);
    reason = std::move(r);
  }
};

// Has two states. With `disk` set, the per-entry vectors are filled and `error` is empty; with
// `disk` null, `error` and `error_reason` say why and the vectors stay empty. The accessors test
// `disk` before they use it.
struct sqrp_image {
  std::unique_ptr<sqrp::api::DiskImage> disk;  // null when the bytes could not be read
  std::string error;                           // why not
  sqrp_reason error_reason;                    // the same as a message
  // Sized once in sqrp_image_open and not resized later, so a pointer to an entry's bytes stays
  // good until the image is freed. No value means not read yet, or that the read failed.
  std::vector<std::optional<std::vector<std::uint8_t>>> read;  // each entry's bytes once read
  // `damage_ids` has an element for every entry, damaged or not, so the entry's own index fits it.
  std::vector<std::string> damage_ids, problem_ids;           // the reasons' ids as C strings
  std::string read_why;              // what the last failed read of an entry said
  // `read_why` is written again by later reads, so a text obtained through this pointer should be
  // copied before the next read.
  const char* read_error = nullptr;  // why the last read gave none: error, read_why or a literal
  sqrp_reason read_reason;           // the same as a message, when read_error is set
};

namespace {

// The version of the header this library was built with, against which sqrp_library_compatible
// measures the version a caller was built with.
constexpr unsigned kMajor = SQRP_VERSION_MAJOR;
constexpr unsigned kMinor = SQRP_VERSION_MINOR;

// The C kinds are the C++ ones in order.
static_assert(static_cast<int>(sqrp::api::Kind::progress) == SQRP_PROGRESS);
// The accessors pass the C++ value on as an int with a plain cast, so an enumerator that moved on
// one side only has to stop the build.
static_assert(static_cast<int>(sqrp::api::Kind::notice) == SQRP_NOTICE);
static_assert(static_cast<int>(sqrp::api::Kind::warning) == SQRP_WARNING);
static_assert(static_cast<int>(sqrp::api::Kind::error) == SQRP_ERROR);
static_assert(static_cast<int>(sqrp::api::Kind::key_wait) == SQRP_KEY_WAIT);
// The same tie for the family kinds, which sqrp_rcp_family_kind, sqrp_rcp_family_info_kind and
// sqrp_rcp_to_midi cast directly.
static_assert(static_cast<int>(sqrp::api::RcpFamilyKind::unknown) == SQRP_FAMILY_UNKNOWN);
static_assert(static_cast<int>(sqrp::api::RcpFamilyKind::rcp) == SQRP_FAMILY_RCP);
static_assert(static_cast<int>(sqrp::api::RcpFamilyKind::r36) == SQRP_FAMILY_R36);
static_assert(static_cast<int>(sqrp::api::RcpFamilyKind::g36) == SQRP_FAMILY_G36);
static_assert(static_cast<int>(sqrp::api::RcpFamilyKind::cm6_control_file) == SQRP_FAMILY_CM6_CONTROL_FILE);
static_assert(static_cast<int>(sqrp::api::RcpFamilyKind::gsd_control_file) == SQRP_FAMILY_GSD_CONTROL_FILE);
// Slots are cast in both directions and also index the request's `control_files`, so these three
// have to agree as well.
static_assert(static_cast<int>(sqrp::api::ControlFileSlot::cm6) == SQRP_CONTROL_CM6);
static_assert(static_cast<int>(sqrp::api::ControlFileSlot::gsd) == SQRP_CONTROL_GSD);
static_assert(static_cast<int>(sqrp::api::ControlFileSlot::gsd_port_b) == SQRP_CONTROL_GSD_PORT_B);

// Takes a NULL handle and an index past the end alike, so the accessors need a single test for
// null. The pointer leads into the conversion and ends with it.
const sqrp::api::Message* message_at(const sqrp_conversion* c, std::size_t i) {
  return c && i < c->result.messages.size() ? &c->result.messages[i] : nullptr;
}
const sqrp::api::ControlFileName* control_at(const sqrp_rcp_family_info* f, std::size_t i) {
  return f && i < f->info.control_files.size() ? &f->info.control_files[i] : nullptr;
}
const sqrp::api::TrackSummary* track_at(const sqrp_conversion* c, std::size_t i) {
  return c && i < c->result.song.tracks.size() ? &c->result.song.tracks[i] : nullptr;
}

// The tests run from left to right: `disk` is null in an image that could not be opened, and must
// be checked before its entries are asked for.
const sqrp::api::DiskEntry* entry_at(const sqrp_image* img, std::size_t i) {
  return img && img->disk && i < img->disk->entries().size() ? &img->disk->entries()[i] : nullptr;
}

// A pointer that is not NULL for a read that gave no bytes.
constexpr unsigned char kNoByte = 0;

// A language number other than the two gives NULL and not a default language. A text that is
// merely empty gives "", so the two cases can be told apart.
const char* text_in(const sqrp::api::ImageReason& r, int language) {
  if (language == SQRP_JAPANESE) return r.text_ja.c_str();
  if (language == SQRP_ENGLISH) return r.text_en.c_str();
  return nullptr;
}

// An empty vector gives NULL with size 0, so a caller can test the pointer alone. sqrp_image_read
// does not use this, because there an empty file has to differ from a failure. `size` may be NULL.
const unsigned char* bytes_of(const std::vector<std::uint8_t>& v, std::size_t* size) {
  if (size) *size = v.size();
  return v.empty() ? nullptr : v.data();
}
// Sets the size to 0 as well, so that a caller who looks only at the size does not act on an old
// value.
const unsigned char* no_bytes(std::size_t* size) {
  if (size) *size = 0;
  return nullptr;
}

// The library's Options for the C face's bits.
sqrp::api::Options options_of(unsigned o) {
  sqrp::api::Options options;
  // Each bit is tested on its own, and bits with no meaning here are ignored.
  options.skip_fb01 = (o & SQRP_SKIP_FB01) != 0;
  options.skip_mt32 = (o & SQRP_SKIP_MT32) != 0;
  options.skip_tx = (o & SQRP_SKIP_TX) != 0;
  options.timebase_for_midifile = (o & SQRP_MIDIFILE_TEMPO) != 0;
  options.no_user_exclusive = (o & SQRP_NO_USER_EXCLUSIVE) != 0;
  // The only option that is turned round: the bit asks for silence, so messages are on when it is
  // clear.
  options.messages_on = (o & SQRP_QUIET) == 0;
  options.smf = (o & SQRP_SMF) != 0;
  return options;
}

// Copies a caller's bytes into `out`; NULL with size 0 leaves it empty.
int copy_bytes(const void* bytes, std::size_t size, std::optional<std::string>& out) {
  // A size without a pointer is refused before anything is changed.
  if (!bytes && size) return SQRP_EINVAL;
  try {
    // NULL with size 0 takes back what was set before. A non-NULL pointer with size 0 is
    // different: it stores an empty text, which counts as given.
    if (!bytes) {
      out.reset();
    } else {
      // emplace drops the old value before it builds the new one, so after SQRP_ENOMEM the field
      // is unset, whatever it held before.
      out.emplace(static_cast<const char*>(bytes), size);
    }
  } catch (const std::bad_alloc&) {
    return SQRP_ENOMEM;
  }
  return SQRP_OK;
}

// Keeps each message's id as a C string; no memory for them is no memory
// for the handle (messages that cannot be handed out are not dropped in
// silence).
sqrp_conversion* keep_ids(sqrp_conversion* c) {
  // Takes over `c`: on failure the handle is deleted here and the caller must not touch it again.
  // Both conversion calls end by returning this result directly.
  try {
    // One id for each message and in the same order; sqrp_message_id relies on that when it uses
    // the message's index.
    c->ids.reserve(c->result.messages.size());
    for (const sqrp::api::Message& m : c->result.messages) c->ids.emplace_back(m.id);
  } catch (const std::bad_alloc&) {
    delete c;
    return nullptr;
  }
  return c;
}

}  // namespace

extern "C" {

const char* sqrp_library_version(void) { return SQRP_VERSION_STRING; }

unsigned long sqrp_library_version_number(void) { return SQRP_VERSION_NUMBER; }

// Same major number, and a minor number no newer than the library's. If the library were 2.3,
// callers built for 2.0 to 2.3 would pass, and 2.4 or 1.3 would not.
int sqrp_library_compatible(unsigned major, unsigned minor) { return major == kMajor && minor <= kMinor; }

// The caller passes the version it was compiled with, so a mismatch shows before any other call.
// NULL means either a mismatch or no memory; sqrp_library_compatible tells which. The nothrow form
// keeps bad_alloc from leaving a C function.
sqrp_request* sqrp_request_new_for(unsigned major, unsigned minor) {
  if (!sqrp_library_compatible(major, minor)) return nullptr;
  return new (std::nothrow) sqrp_request;
}

// NULL is allowed. The song's bytes are not freed, since the request only points at them.
void sqrp_request_free(sqrp_request* request) { delete request; }

// Stores the pointer and the size, not the bytes: the caller must leave the buffer alone until the
// conversion call has returned. This differs from the other setters, which copy.
int sqrp_request_set_song(sqrp_request* request, const void* bytes, std::size_t size) {
  if (!request || (!bytes && size)) return SQRP_EINVAL;
  // NULL with size 0 becomes an empty song; whether that converts is left to the library.
  request->song = {static_cast<const std::uint8_t*>(bytes), bytes ? size : 0};
  return SQRP_OK;
}

// Copies the name up to its zero byte. NULL is refused and not taken as "unset", so a name can be
// replaced but not removed.
int sqrp_request_set_song_name(sqrp_request* request, const char* name) {
  if (!request || !name) return SQRP_EINVAL;
  try {
    request->song_name.emplace(name);
  } catch (const std::bad_alloc&) {
    return SQRP_ENOMEM;
  }
  return SQRP_OK;
}

// The bytes are copied, so the caller may free them at once. NULL with size 0 removes an earlier
// table, and the conversion then runs as if none had been given.
int sqrp_request_set_rhythm_table(sqrp_request* request, const void* bytes, std::size_t size) {
  if (!request) return SQRP_EINVAL;
  return copy_bytes(bytes, size, request->rhythm_table);
}

// Tracks count from 1 and the array from 0: track 8 goes to index 7. The range is checked before
// the subtraction.
int sqrp_request_set_program_table(sqrp_request* request, int track, const void* bytes, std::size_t size) {
  if (!request || track < 1 || track > 8) return SQRP_EINVAL;
  return copy_bytes(bytes, size, request->program_tables[static_cast<std::size_t>(track - 1)]);
}

// Replaces the whole set and does not add to it: setting one bit in a second call clears the bits
// of the first.
int sqrp_request_set_options(sqrp_request* request, unsigned options) {
  if (!request) return SQRP_EINVAL;
  request->options = options;
  return SQRP_OK;
}

// The request is only read, so it can be used again. A song that does not convert still gives a
// handle, whose status and messages say so; NULL is for a NULL request or for lack of memory.
sqrp_conversion* sqrp_convert_song(const sqrp_request* request) {
  if (!request) return nullptr;
  auto* c = new (std::nothrow) sqrp_conversion;
  if (!c) return nullptr;
  sqrp::api::Request q;
  q.song = request->song;
  // The name is an allocated copy, so running out of memory here must free the new handle and must
  // not leave the function as an exception. Without a name, q keeps its own default.
  try {
    if (request->song_name) q.song_name = *request->song_name;
  } catch (const std::bad_alloc&) {
    delete c;
    return nullptr;
  }
  if (request->rhythm_table) q.rhythm_table = *request->rhythm_table;
  // Tracks without a table stay unset in q, so the library can tell them from tracks with an empty
  // table.
  for (std::size_t k = 0; k < q.program_tables.size(); ++k)
    if (request->program_tables[k]) q.program_tables[k] = *request->program_tables[k];
  q.options = options_of(request->options);
  c->result = sqrp::api::convert(q);
  return keep_ids(c);
}

// For callers who want only the kind: there is no handle to free. NULL gives SQRP_FAMILY_UNKNOWN
// whatever the size.
int sqrp_rcp_family_kind(const void* bytes, std::size_t size) {
  if (!bytes) return SQRP_FAMILY_UNKNOWN;
  return static_cast<int>(sqrp::api::rcp_family_info({static_cast<const std::uint8_t*>(bytes), size}).kind);
}

// NULL with size 0 is examined as empty data and gives a handle; NULL with a size is a caller's
// mistake and gives none. Lack of memory for the handle gives NULL too.
sqrp_rcp_family_info* sqrp_rcp_family_info_new(const void* bytes, std::size_t size) {
  if (!bytes && size) return nullptr;
  auto* f = new (std::nothrow) sqrp_rcp_family_info;
  if (!f) return nullptr;
  f->info = sqrp::api::rcp_family_info({static_cast<const std::uint8_t*>(bytes), bytes ? size : 0});
  return f;
}

void sqrp_rcp_family_info_free(sqrp_rcp_family_info* info) { delete info; }

// -1 is for a NULL handle; bytes of no known kind give SQRP_FAMILY_UNKNOWN.
int sqrp_rcp_family_info_kind(const sqrp_rcp_family_info* f) { return f ? static_cast<int>(f->info.kind) : -1; }

int sqrp_rcp_family_info_is_song(const sqrp_rcp_family_info* f) { return f && f->info.is_song ? 1 : 0; }

std::size_t sqrp_control_file_count(const sqrp_rcp_family_info* f) { return f ? f->info.control_files.size() : 0; }

int sqrp_control_file_slot(const sqrp_rcp_family_info* f, std::size_t i) {
  const sqrp::api::ControlFileName* n = control_at(f, i);
  return n ? static_cast<int>(n->slot) : -1;
}

// Points into a string, so an existing but empty name gives a pointer that is not NULL, with size
// 0. NULL means there is no such entry.
const unsigned char* sqrp_control_file_name_bytes(const sqrp_rcp_family_info* f, std::size_t i, std::size_t* size) {
  const sqrp::api::ControlFileName* n = control_at(f, i);
  if (!n) return no_bytes(size);
  if (size) *size = n->name.size();
  return reinterpret_cast<const unsigned char*>(n->name.c_str());
}

const char* sqrp_control_file_name(const sqrp_rcp_family_info* f, std::size_t i) {
  const sqrp::api::ControlFileName* n = control_at(f, i);
  return n ? n->utf8.c_str() : nullptr;
}

// The range test works because the slots are consecutive and begin at index 0 of the array. As
// with the tables, the bytes are copied, and NULL with size 0 removes the slot's file.
int sqrp_request_set_control_file(sqrp_request* request, int slot, const void* bytes, std::size_t size) {
  if (!request || slot < SQRP_CONTROL_CM6 || slot > SQRP_CONTROL_GSD_PORT_B) return SQRP_EINVAL;
  return copy_bytes(bytes, size, request->control_files[static_cast<std::size_t>(slot)]);
}

// A switch apart from the files: turning it off leaves the stored ones in the request, so they are
// there when it is turned on again.
int sqrp_request_set_control_files_on(sqrp_request* request, int on) {
  if (!request) return SQRP_EINVAL;
  request->control_files_on = on != 0;
  return SQRP_OK;
}

// Follows the same pattern as sqrp_convert_song but reads other fields: the option bits, the
// rhythm table and the program tables play no part here.
sqrp_conversion* sqrp_rcp_to_midi(const sqrp_request* request) {
  if (!request) return nullptr;
  auto* c = new (std::nothrow) sqrp_conversion;
  if (!c) return nullptr;
  sqrp::api::RcpRequest q;
  q.song = request->song;
  try {
    if (request->song_name) q.song_name = *request->song_name;
    q.control_files = request->control_files_on;
    for (std::size_t k = 0; k < request->control_files.size(); ++k) {
      // Slots that were not set are left out of the list altogether. A file that was set but is
      // empty is still passed on.
      if (!request->control_files[k]) continue;
      // A reference, not a copy: the span built from it points into the request's own string,
      // which outlives the call below.
      const std::string& b = *request->control_files[k];
      q.control_file_bytes.push_back({static_cast<sqrp::api::ControlFileSlot>(k),
                                      {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()}});
    }
  } catch (const std::bad_alloc&) {
    delete c;
    return nullptr;
  }
  sqrp::api::RcpResult r = sqrp::api::rcp_to_midi(q);
  // api::Result is filled from the RcpResult by hand so that the accessors work for both calls;
  // the family kind is kept beside it in the handle.
  c->family_kind = static_cast<int>(r.kind);
  c->result.status = r.status;
  c->result.midi = std::move(r.midi);
  c->result.messages = std::move(r.messages);
  c->result.warnings = r.warnings;
  return keep_ids(c);
}

// After sqrp_convert_song this stays SQRP_FAMILY_UNKNOWN, because only sqrp_rcp_to_midi sets it.
int sqrp_conversion_family_kind(const sqrp_conversion* c) { return c ? c->family_kind : -1; }

// Ends the texts and byte pointers that the accessors gave for this conversion, since they lead
// into the handle.
void sqrp_conversion_free(sqrp_conversion* conversion) { delete conversion; }

int sqrp_conversion_status(const sqrp_conversion* c) { return c ? c->result.status : -1; }

// NULL with size 0 when the conversion made no such bytes, which is so after sqrp_rcp_to_midi as
// it sets only the MIDI ones.
const unsigned char* sqrp_conversion_rcp(const sqrp_conversion* c, std::size_t* size) {
  return c ? bytes_of(c->result.rcp, size) : no_bytes(size);
}

const unsigned char* sqrp_conversion_midi(const sqrp_conversion* c, std::size_t* size) {
  return c ? bytes_of(c->result.midi, size) : no_bytes(size);
}

int sqrp_conversion_warnings(const sqrp_conversion* c) { return c ? c->result.warnings : 0; }

std::size_t sqrp_conversion_message_count(const sqrp_conversion* c) { return c ? c->result.messages.size() : 0; }

int sqrp_message_kind(const sqrp_conversion* c, std::size_t i) {
  const sqrp::api::Message* m = message_at(c, i);
  return m ? static_cast<int>(m->kind) : -1;
}

// The test on the message covers `ids` too, since keep_ids made one id for each message.
const char* sqrp_message_id(const sqrp_conversion* c, std::size_t i) {
  return message_at(c, i) ? c->ids[i].c_str() : nullptr;
}

// NULL both for a missing message and for an unknown language number, as in text_in.
const char* sqrp_message_text(const sqrp_conversion* c, std::size_t i, int language) {
  const sqrp::api::Message* m = message_at(c, i);
  if (!m) return nullptr;
  if (language == SQRP_JAPANESE) return m->text_ja.c_str();
  if (language == SQRP_ENGLISH) return m->text_en.c_str();
  return nullptr;
}

int sqrp_message_track(const sqrp_conversion* c, std::size_t i) {
  const sqrp::api::Message* m = message_at(c, i);
  return m ? m->track : 0;
}

int sqrp_message_measure(const sqrp_conversion* c, std::size_t i) {
  const sqrp::api::Message* m = message_at(c, i);
  return m ? m->measure : 0;
}

// The other song accessors do not test this flag and return whatever the result holds, so a caller
// should ask here first.
int sqrp_song_known(const sqrp_conversion* c) { return c && c->result.song.known ? 1 : 0; }

const char* sqrp_song_title(const sqrp_conversion* c) { return c ? c->result.song.title.c_str() : nullptr; }

const unsigned char* sqrp_song_title_bytes(const sqrp_conversion* c, std::size_t* size) {
  return c ? bytes_of(c->result.song.title_bytes, size) : no_bytes(size);
}

std::size_t sqrp_song_comment_line_count(const sqrp_conversion* c) {
  return c ? c->result.song.comment_lines.size() : 0;
}

const char* sqrp_song_comment_line(const sqrp_conversion* c, std::size_t i) {
  return c && i < c->result.song.comment_lines.size() ? c->result.song.comment_lines[i].c_str() : nullptr;
}

// Checked against the list of byte lines, not the list of texts. An empty line also gives NULL
// with size 0, so the line count and not the pointer shows where the lines end.
const unsigned char* sqrp_song_comment_line_bytes(const sqrp_conversion* c, std::size_t i, std::size_t* size) {
  if (!c || i >= c->result.song.comment_line_bytes.size()) return no_bytes(size);
  return bytes_of(c->result.song.comment_line_bytes[i], size);
}

int sqrp_song_timebase(const sqrp_conversion* c) { return c ? c->result.song.timebase : 0; }
int sqrp_song_tempo(const sqrp_conversion* c) { return c ? c->result.song.tempo : 0; }
int sqrp_song_beat_numerator(const sqrp_conversion* c) { return c ? c->result.song.beat_numerator : 0; }
int sqrp_song_beat_denominator(const sqrp_conversion* c) { return c ? c->result.song.beat_denominator : 0; }
int sqrp_song_key(const sqrp_conversion* c) { return c ? c->result.song.key : 0; }

std::size_t sqrp_song_track_count(const sqrp_conversion* c) { return c ? c->result.song.tracks.size() : 0; }

int sqrp_track_number(const sqrp_conversion* c, std::size_t i) {
  const sqrp::api::TrackSummary* t = track_at(c, i);
  return t ? t->number : 0;
}

// A missing track gives -1 and not 0, so it cannot be mistaken for a channel numbered 0.
int sqrp_track_channel(const sqrp_conversion* c, std::size_t i) {
  const sqrp::api::TrackSummary* t = track_at(c, i);
  return t ? t->channel : -1;
}

std::size_t sqrp_track_events(const sqrp_conversion* c, std::size_t i) {
  const sqrp::api::TrackSummary* t = track_at(c, i);
  return t ? t->events : 0;
}

int sqrp_track_warnings(const sqrp_conversion* c, std::size_t i) {
  const sqrp::api::TrackSummary* t = track_at(c, i);
  return t ? t->warnings : 0;
}

// Has three outcomes: NULL for wrong arguments or no memory, a handle without a disk when the
// bytes are no readable image, and a handle with its entries. The second still has to be freed. A
// NULL name is passed on as an empty one.
sqrp_image* sqrp_image_open(const unsigned char* bytes, std::size_t size, const char* name) {
  if (!bytes && size) return nullptr;
  auto* img = new (std::nothrow) sqrp_image;
  if (!img) return nullptr;
  try {
    sqrp::api::ImageReason reason;
    img->disk = sqrp::api::DiskImage::open({bytes, bytes ? size : 0}, name ? std::string_view(name) : std::string_view(),
                                           &img->error, &reason);
    if (img->disk) {
      // Drops whatever the call may have written there, so that an error text goes only with an
      // image that did not open.
      img->error.clear();
      const std::size_t n = img->disk->entries().size();
      img->read.resize(n);
      img->damage_ids.reserve(n);
      // Entries without damage get an element too; skipping them would shift the ids of those
      // after them.
      for (const sqrp::api::DiskEntry& e : img->disk->entries()) img->damage_ids.emplace_back(e.damage_reason.id);
      for (const sqrp::api::ImageReason& r : img->disk->problem_reasons()) img->problem_ids.emplace_back(r.id);
    } else {
      // Makes sure that a failed open has a text to show even when the library gave none.
      if (img->error.empty()) img->error = "not a disk image";
      img->error_reason.set(std::move(reason));
    }
  } catch (const std::bad_alloc&) {
    // Frees the half-filled handle together with a disk that may already be open; the caller sees
    // only NULL.
    delete img;
    return nullptr;
  }
  return img;
}

void sqrp_image_free(sqrp_image* image) { delete image; }

// NULL for an image that opened, so this is the test to make right after sqrp_image_open. A NULL
// handle gives NULL as well.
const char* sqrp_image_error(const sqrp_image* img) { return img && !img->disk ? img->error.c_str() : nullptr; }

std::size_t sqrp_image_entry_count(const sqrp_image* img) {
  return img && img->disk ? img->disk->entries().size() : 0;
}

const char* sqrp_image_entry_path(const sqrp_image* img, std::size_t i) {
  const sqrp::api::DiskEntry* e = entry_at(img, i);
  return e ? e->path.c_str() : nullptr;
}

const unsigned char* sqrp_image_entry_path_bytes(const sqrp_image* img, std::size_t i, std::size_t* size) {
  const sqrp::api::DiskEntry* e = entry_at(img, i);
  if (!e) return no_bytes(size);
  if (size) *size = e->path_bytes.size();
  return reinterpret_cast<const unsigned char*>(e->path_bytes.c_str());
}

// 0 also stands for an entry that does not exist; compare the index with the entry count to tell
// the two apart.
unsigned long long sqrp_image_entry_size(const sqrp_image* img, std::size_t i) {
  const sqrp::api::DiskEntry* e = entry_at(img, i);
  return e ? e->size : 0;
}

// Has three answers: 1, 0, and -1 for no such entry. -1 is true in a plain C condition, so compare
// with 1 where the index may be out of range.
int sqrp_image_entry_is_folder(const sqrp_image* img, std::size_t i) {
  const sqrp::api::DiskEntry* e = entry_at(img, i);
  return e ? (e->directory ? 1 : 0) : -1;
}

int sqrp_image_entry_is_song(const sqrp_image* img, std::size_t i) {
  const sqrp::api::DiskEntry* e = entry_at(img, i);
  return e ? (e->song ? 1 : 0) : -1;
}

int sqrp_image_entry_is_rcp_family(const sqrp_image* img, std::size_t i) {
  const sqrp::api::DiskEntry* e = entry_at(img, i);
  return e ? (e->rcp_family ? 1 : 0) : -1;
}

// NULL for an entry without damage and for an index past the end alike.
const char* sqrp_image_entry_damage(const sqrp_image* img, std::size_t i) {
  const sqrp::api::DiskEntry* e = entry_at(img, i);
  return e && !e->damage.empty() ? e->damage.c_str() : nullptr;
}

std::size_t sqrp_image_problem_count(const sqrp_image* img) {
  return img && img->disk ? img->disk->problems().size() : 0;
}

const char* sqrp_image_problem(const sqrp_image* img, std::size_t i) {
  return img && img->disk && i < img->disk->problems().size() ? img->disk->problems()[i].c_str() : nullptr;
}

// Reads an entry the first time and keeps its bytes, so later calls return the same pointer
// without reading again. It writes to the handle, so threads sharing one image need a lock of
// their own around it. NULL means failure, and sqrp_image_read_error then gives the reason.
const unsigned char* sqrp_image_read(sqrp_image* img, std::size_t i, std::size_t* size) {
  if (!img) return no_bytes(size);
  if (!img->disk) {
    // An image that did not open reports the reason of the open as the reason of the read. `error`
    // does not change after opening, so the pointer holds until the image is freed.
    img->read_error = img->error.c_str();
    try {
      img->read_reason = img->error_reason;
    } catch (const std::bad_alloc&) {
      // Without memory for the copy the reason is emptied, so that one from an earlier read is not
      // shown with this error.
      img->read_reason = {};
    }
    return no_bytes(size);
  }
  // Null when the index is past the end. The library is still asked below, and its reason supplies
  // the id and the texts for that case.
  std::optional<std::vector<std::uint8_t>>* kept = i < img->read.size() ? &img->read[i] : nullptr;
  // Only successes are kept: an entry whose read failed is tried again at the next call.
  if (!kept || !*kept) {
    sqrp::api::ImageReason reason;
    std::optional<std::vector<std::uint8_t>> bytes = img->disk->read(i, &img->read_why, &reason);  // never throws
    if (!bytes) {
      // An entry that exists points at the text just written to `read_why`; an index past the end
      // gets a fixed text that needs no memory.
      img->read_error = kept ? img->read_why.c_str() : "no such entry";
      try {
        img->read_reason.set(std::move(reason));
      } catch (const std::bad_alloc&) {
        img->read_reason = {};
      }
      return no_bytes(size);
    }
    *kept = std::move(bytes);
  }
  // The first star reaches the optional inside the vector, the second the bytes inside the
  // optional.
  const std::vector<std::uint8_t>* got = &**kept;
  // Clears the sign of an earlier failure. `read_reason` keeps its old content, which is why its
  // accessors test `read_error` first.
  img->read_error = nullptr;
  if (size) *size = got->size();
  // An empty file gives the address of a spare byte with size 0, because NULL would mean that the
  // read failed. The byte itself is not part of the file.
  return got->empty() ? &kNoByte : got->data();
}

// Speaks of the latest read only: NULL after a success and before the first read.
const char* sqrp_image_read_error(const sqrp_image* img) { return img ? img->read_error : nullptr; }

const char* sqrp_image_error_id(const sqrp_image* img) {
  return img && !img->disk ? img->error_reason.id.c_str() : nullptr;
}

const char* sqrp_image_error_text(const sqrp_image* img, int language) {
  return img && !img->disk ? text_in(img->error_reason.reason, language) : nullptr;
}

// Damage is decided by the entry's text, as in sqrp_image_entry_damage, so both give NULL for the
// same entries. entry_at has already checked the index, which fits `damage_ids` as well.
const char* sqrp_image_entry_damage_id(const sqrp_image* img, std::size_t i) {
  const sqrp::api::DiskEntry* e = entry_at(img, i);
  return e && !e->damage.empty() ? img->damage_ids[i].c_str() : nullptr;
}

const char* sqrp_image_entry_damage_text(const sqrp_image* img, std::size_t i, int language) {
  const sqrp::api::DiskEntry* e = entry_at(img, i);
  return e && !e->damage.empty() ? text_in(e->damage_reason, language) : nullptr;
}

// Checked against the stored ids, which follow the order of the library's problem reasons, so the
// same index gives the matching text in sqrp_image_problem_text.
const char* sqrp_image_problem_id(const sqrp_image* img, std::size_t i) {
  return img && img->disk && i < img->problem_ids.size() ? img->problem_ids[i].c_str() : nullptr;
}

const char* sqrp_image_problem_text(const sqrp_image* img, std::size_t i, int language) {
  return img && img->disk && i < img->disk->problem_reasons().size() ? text_in(img->disk->problem_reasons()[i], language)
                                                                     : nullptr;
}

// Tests `read_error` and not the id, since `read_reason` still holds the last failure after a
// later success. If memory ran out while the reason was kept, this is "" and not NULL.
const char* sqrp_image_read_error_id(const sqrp_image* img) {
  return img && img->read_error ? img->read_reason.id.c_str() : nullptr;
}

// Tied to `read_error` in the same way. NULL therefore means either that the latest read did not
// fail or that the language number is unknown.
const char* sqrp_image_read_error_text(const sqrp_image* img, int language) {
  return img && img->read_error ? text_in(img->read_reason.reason, language) : nullptr;
}

}  // extern "C"
