#include "smf/track_render.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>
#include <span>
#include <utility>

#include "rcp/rcp_records.h"
#include "smf/midi_bytes.h"
#include "smf/yamaha_parameters.h"
#include "smf/pending_offs.h"

namespace sqrp::smf {

namespace {

using Kind = SmfWarning::Kind;

constexpr std::uint8_t kEndOfTrack = 0xFE, kMeasureEnd = 0xFD, kRepeatStart = 0xF9, kRepeatEnd = 0xF8;
// Codes from F5 up carry no time: their byte 1 is ignored or means something else.
constexpr std::uint8_t kFirstTimeless = 0xF5;
constexpr int kChannels = 16, kKeys = 128;
constexpr std::size_t kGrowth = 64 * 1024;
// Every tick, a step total plus a gate and a step offset, stays a valid delta time.
static_assert(kMaxEventsPerTrack * 255 + 255 + 127 <= 0x0FFFFFFF);
static_assert(kMaxEventsPerTrack * 255 + 255 + 1 <= std::numeric_limits<std::int32_t>::max(), "a note table entry");

// Where a track's channel messages go: port (0 = A) and channel, or nowhere when muted.
struct Route {
  int port = 0, channel = 0;
  bool muted = false;
};
Route route_of_header_byte(std::uint8_t c) {
  if (c >= 0x80) return {0, 0, true};
  return {c >> 4, c & 0x0F, false};
}

bool all_data(std::initializer_list<int> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](int b) { return b < 0x80; });
}

// Where a chunk's next bytes go, the end of the room there, and the tick of
// the last event written.
struct Out {
  std::uint8_t* at = nullptr;
  std::uint8_t* end = nullptr;
  long last_tick = 0;
};

struct RepeatFrame {
  std::size_t body;  // index of the first event after the F9
  int remaining;     // passes still to play after this one; -1 until the F8 is first met
  long tick;         // where the F9 was met, for the unclosed-repeat warning
};

class TrackRenderer {
 public:
  TrackRenderer(int track_number, const SongContext& song, NoteTable& notes, std::vector<std::uint8_t>& bytes,
                std::vector<TempoChange>& tempos, std::vector<SmfWarning>& warnings)
      : track_(track_number),
        song_(song),
        tempos_(tempos),
        warnings_(warnings),
        bytes_(bytes),
        start_(bytes.size()),
        note_end_(notes.data()) {}

  RenderedTrack render(const RcpTrackView& track) {
    const ByteView h = track.header;
    if (h[RcpTrackHeader::kMode] & 0x01) return {};  // muted by mode: plays nothing at all
    begin_chunk(text_of(h.subspan(RcpTrackHeader::kComment, RcpTrackHeader::kCommentSize)));
    set_route(route_of_header_byte(h[RcpTrackHeader::kChannel]));
    offset_ = static_cast<std::int8_t>(h[RcpTrackHeader::kStepOffset]);
    const int k = h[RcpTrackHeader::kKeyOffset];
    transpose_ = k & 0x80 ? 0 : (k <= 0x3F ? k : k - 128) + song_.global_transpose;
    if (!route_.muted) select_port();
    if (play_events(track.events))
      for (const RepeatFrame& f : repeats_) warn(Kind::unmatched_repeat, f.tick);
    take_due(std::numeric_limits<long>::max() - 1);  // sounding notes play to their full gate
    const long end_tick = std::max(tick(), out_.last_tick);
    if (!has_content_) {
      // No MTrk, but its time counts for the song's end: a track of rests,
      // or a muted one, still runs to its end.
      bytes_.resize(start_);
      return {false, end_tick, uses_other_port_};
    }
    meta_end_of_track(end_tick);
    return {true, end_tick, uses_other_port_};
  }

 private:
  // Plays the events up to the end mark; false when the event limit cut the track.
  bool play_events(ByteView events) {
    const std::uint8_t* const first = events.data();
    const std::uint8_t* const last = first + events.size();
    const std::uint8_t* e = first;
    long left = kMaxEventsPerTrack;  // events still to play before the limit
    while (e != last) {
      const std::uint8_t code = e[0];
      if (code == kEndOfTrack) break;
      if (left == 0) {
        warn(Kind::repeat_limit);
        return false;
      }
      if (code < 0x80) {  // a run of notes
        const auto room = static_cast<std::size_t>(std::min(left, static_cast<long>(last - e) / 4));
        const std::uint8_t* const end = play_notes(e, e + 4 * room);
        left -= static_cast<long>((end - e) / 4);
        e = end;
        continue;
      }
      --left;
      take_due(time_);
      std::size_t next = static_cast<std::size_t>(e - first) / 4 + 1;
      if (code == kRepeatStart) repeats_.push_back({next, -1, tick()});
      else if (code == kRepeatEnd) repeat_end(e[1], next);
      else play(e);
      if (code < kFirstTimeless) time_ += e[1];
      e = first + 4 * next;
    }
    return true;
  }

  // Plays the notes from `e` on, up to the first other event or `stop`, and
  // returns where it stopped. Notes are most of a track: the loop keeps what
  // it changes in locals, which the compiler can hold in registers.
  const std::uint8_t* play_notes(const std::uint8_t* e, const std::uint8_t* stop) {
    long time = time_;
    Out o = out_;
    const bool muted = route_.muted;
    for (; e != stop && e[0] < 0x80; e += 4) {
      while (offs_.due(time)) note_off(o, offs_.take());
      if (!muted) note(o, e, time);
      time += e[1];
    }
    time_ = time;
    out_ = o;
    return e;
  }

  void take_due(long time) {
    while (offs_.due(time)) note_off(out_, offs_.take());
  }

  // An F8 with count `count`; `next` is the event after it, or where to go on.
  void repeat_end(int count, std::size_t& next) {
    if (repeats_.empty()) return warn(Kind::unmatched_repeat);
    RepeatFrame& f = repeats_.back();
    if (f.remaining < 0) f.remaining = (count == 0 ? 2 : count) - 1;  // count 0 plays twice
    if (f.remaining > 0) {
      --f.remaining;
      next = f.body;
    } else {
      repeats_.pop_back();
    }
  }

  long tick() const { return map(time_); }
  long map(long t) const { return std::max(0L, t + offset_); }

  void warn(Kind kind) { warn(kind, tick()); }
  void warn(Kind kind, long at) {
    // A track cut short is always said, whatever warnings came before.
    if (kind == Kind::repeat_limit && warning_count_ >= kMaxWarningsPerTrack) {
      if (warning_count_ == kMaxWarningsPerTrack) warnings_.push_back({Kind::warnings_truncated, track_, at});
      warnings_.push_back({kind, track_, at});
      ++warning_count_;
      return;
    }
    if (warning_count_ < kMaxWarningsPerTrack)
      warnings_.push_back({kind, track_, at});
    else if (warning_count_ == kMaxWarningsPerTrack)
      warnings_.push_back({Kind::warnings_truncated, track_, at});
    ++warning_count_;
  }

  // The chunk header (its length filled in at the end) and the track name.
  void begin_chunk(ByteView name) {
    out_ = with_room({}, 8);
    const std::uint8_t head[] = {'M', 'T', 'r', 'k', 0, 0, 0, 0};
    out_.at = std::copy(std::begin(head), std::end(head), out_.at);
    if (!name.empty()) {
      std::uint8_t* p = start_event(0, 3 + name.size());
      *p++ = 0xFF;
      *p++ = 0x03;
      *p++ = static_cast<std::uint8_t>(name.size());
      std::copy(name.begin(), name.end(), p);
    }
  }
  void meta_end_of_track(long at) {
    std::uint8_t* p = start_event(at, 3);
    p[0] = 0xFF;
    p[1] = 0x2F;
    p[2] = 0x00;
    bytes_.resize(static_cast<std::size_t>(out_.at - bytes_.data()));
    const std::size_t length = bytes_.size() - start_ - 8;
    for (std::size_t i = 0; i < 4; ++i)
      bytes_[start_ + 4 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i) & 0xFF);
  }

  // `o` with room for an event of `size` bytes and its delta time. The
  // bytes grow a block at a time, and the buffer geometrically past its
  // capacity: only what is written is touched.
  Out with_room(Out o, std::size_t size) {
    if (static_cast<std::size_t>(o.end - o.at) >= 4 + size) return o;
    const std::size_t used = o.at ? static_cast<std::size_t>(o.at - bytes_.data()) : bytes_.size();
    bytes_.resize(used + std::max<std::size_t>(kGrowth, 4 + size));
    return {bytes_.data() + used, bytes_.data() + bytes_.size(), o.last_tick};
  }
  // Appends to `o` the delta time of an event of `size` bytes at `at` and
  // returns where those bytes go; the caller writes exactly `size` bytes there.
  std::uint8_t* start_event(Out& o, long at, std::size_t size) {
    o = with_room(o, size);
    std::uint8_t* p = o.at + put_vlq(o.at, static_cast<unsigned long>(at - o.last_tick));
    o.at = p + size;
    o.last_tick = at;
    return p;
  }
  std::uint8_t* start_event(long at, std::size_t size) { return start_event(out_, at, size); }
  // A channel message of three bytes; notes are most of what a track sends.
  void emit3(Out& o, long at, int status, int data1, int data2) {
    std::uint8_t* p = start_event(o, at, 3);
    p[0] = static_cast<std::uint8_t>(status);
    p[1] = static_cast<std::uint8_t>(data1);
    p[2] = static_cast<std::uint8_t>(data2);
  }
  // A note-on at `on` and its note-off at `off`, one after the other.
  void emit_note(Out& o, long on, long off, int key, int velocity) {
    o = with_room(o, 3 + 4 + 3);
    std::uint8_t* p = o.at + put_vlq(o.at, static_cast<unsigned long>(on - o.last_tick));
    p[0] = static_cast<std::uint8_t>(note_on_);
    p[1] = static_cast<std::uint8_t>(key);
    p[2] = static_cast<std::uint8_t>(velocity);
    p += 3;
    p += put_vlq(p, static_cast<unsigned long>(off - on));
    p[0] = static_cast<std::uint8_t>(note_on_ - 0x10);
    p[1] = static_cast<std::uint8_t>(key);
    p[2] = 0;
    o.at = p + 3;
    o.last_tick = off;
  }
  void emit(long at, std::initializer_list<int> bytes) {
    std::uint8_t* p = start_event(at, bytes.size());
    for (int b : bytes) *p++ = static_cast<std::uint8_t>(b);
    has_content_ = true;
  }
  // body: the message after F0, ending with F7; short enough for a one-byte length.
  void emit_sysex(std::span<const int> body) {
    std::uint8_t* p = start_event(tick(), 2 + body.size());
    *p++ = 0xF0;
    *p++ = static_cast<std::uint8_t>(body.size());
    for (int b : body) *p++ = static_cast<std::uint8_t>(b);
    has_content_ = true;
  }
  void emit_sysex(std::initializer_list<int> body) { emit_sysex(std::span(body.begin(), body.size())); }

  void set_route(Route r) {
    route_ = r;
    slot_base_ = (r.port * kChannels + r.channel) * kKeys;
    note_on_ = 0x90 | r.channel;
  }

  void select_port() {
    if (route_.port != 0) uses_other_port_ = true;
    if (!song_.port_events || route_.port == emitted_port_) return;
    emitted_port_ = route_.port;
    const bool content = has_content_;
    emit(tick(), {0xFF, 0x21, 0x01, route_.port});
    has_content_ = content;  // a port event alone plays nothing
  }

  void note_off(Out& o, std::pair<long, int> off) {
    const auto [end, slot] = off;
    std::int32_t& sounding = note_end_[static_cast<std::size_t>(slot)];
    if (sounding != end + 1) return;  // a tie moved this note's end
    sounding = 0;
    const int port = slot / (kChannels * kKeys);
    if (song_.port_events && emitted_port_ >= 0 && port != emitted_port_) {
      // The note began on another port: it ends there, and the track's own
      // port is selected again after it.
      put_port(o, map(end), port);
      emit3(o, map(end), 0x80 | (slot >> 7 & 0x0F), slot & 0x7F, 0);
      put_port(o, map(end), emitted_port_);
      return;
    }
    emit3(o, map(end), 0x80 | (slot >> 7 & 0x0F), slot & 0x7F, 0);
  }
  void put_port(Out& o, long at, int port) {
    std::uint8_t* p = start_event(o, at, 4);
    p[0] = 0xFF;
    p[1] = 0x21;
    p[2] = 0x01;
    p[3] = static_cast<std::uint8_t>(port);
  }

  // A note at `time`.
  void note(Out& o, const std::uint8_t* e, long time) {
    const int gate = e[2], velocity = e[3];
    if (gate == 0 || static_cast<unsigned>(velocity - 1) >= 0x7F) {  // rests, and velocities of 0 or 0x80 up
      if (velocity >= 0x80) warn(Kind::velocity_or_data_byte_dropped, map(time));
      return;
    }
    const int key = e[0] + transpose_;
    if (key < 0 || key >= kKeys) return warn(Kind::key_out_of_range, map(time));
    if (gate <= e[1] && offs_.empty()) {
      // Nothing sounds, so no key is tied, and this note ends before the
      // next event starts: its note-off is the next event of the track.
      emit_note(o, map(time), map(time + gate), key, velocity);
      has_content_ = true;
      return;
    }
    const int slot = slot_base_ + key;
    std::int32_t& sounding = note_end_[static_cast<std::size_t>(slot)];
    // A key still sounding is tied: it now ends at this note's end, with no new attack.
    if (sounding == 0) {
      emit3(o, map(time), note_on_, key, velocity);
      has_content_ = true;  // and so for its note-off
    }
    const long end = time + gate;
    if (sounding == end + 1) return;  // tied to a note that ends at the same tick: its note-off waits already
    sounding = static_cast<std::int32_t>(end + 1);
    offs_.add(end, slot);
  }

  void user_exclusive(const std::uint8_t* e) {
    const int p1 = e[2], p2 = e[3];
    if (!all_data({p1, p2})) return warn(Kind::velocity_or_data_byte_dropped);
    const ByteView slot = song_.user_exclusives.subspan(
        static_cast<std::size_t>(e[0] - 0x90) * RcpUserExclusive::kSize + RcpUserExclusive::kData,
        RcpUserExclusive::kDataSize);
    std::array<int, RcpUserExclusive::kDataSize + 1> body;
    std::size_t size = 0;
    int sum = 0;
    auto add = [&](int b) {
      body[size++] = b;
      sum += b;
    };
    for (const std::uint8_t b : slot) {
      if (b == 0xF7) break;
      if (b < 0x80) add(b);
      else if (b == 0x80) add(p1);
      else if (b == 0x81) add(p2);
      else if (b == 0x82) add(route_.channel);
      else if (b == 0x83) sum = 0;
      else if (b == 0x84) add((128 - sum % 128) % 128);
      else return warn(Kind::velocity_or_data_byte_dropped);
    }
    if (size == 0) return;  // an empty slot sends nothing
    body[size++] = 0xF7;
    emit_sysex(std::span(body.data(), size));
  }

  // DD sets the address's high and middle bytes, DF the device and model IDs;
  // DE sends one value to the low address byte as a DT1 message.
  void roland(const std::uint8_t* e) {
    const int p1 = e[2], p2 = e[3];
    if (e[0] == 0xDD || e[0] == 0xDF) {  // state only, kept even while muted
      if (!all_data({p1, p2})) return warn(Kind::velocity_or_data_byte_dropped);
      if (e[0] == 0xDD) base_ = {p1, p2};
      else device_ = {p1, p2};
      return;
    }
    if (route_.muted) return;
    if (base_[0] < 0) return warn(Kind::de_without_dd);
    if (!all_data({p1, p2})) return warn(Kind::velocity_or_data_byte_dropped);
    const int cs = (128 - (base_[0] + base_[1] + p1 + p2) % 128) % 128;
    emit_sysex({0x41, device_[0], device_[1], 0x12, base_[0], base_[1], p1, p2, cs, 0xF7});
  }

  // C0-CF: Yamaha parameter changes. The DX group byte takes bit 7 of the
  // parameter number; the FB-01 voice value goes as two nibbles, low first.
  void yamaha(const std::uint8_t* e) {
    int p1 = e[2];
    const int p2 = e[3], n = route_.channel;
    int group = yamaha_group(e[0]);
    if (group < 0) {
      switch (e[0]) {
        case 0xC5:
          if (p1 >= 0x80) return warn(Kind::velocity_or_data_byte_dropped);
          return emit_sysex({0x43, 0x10 | n, 0x15, p1, p2 & 0x0F, p2 >> 4, 0xF7});
        case 0xC6:
          if (!all_data({p1, p2})) return warn(Kind::velocity_or_data_byte_dropped);
          return emit_sysex({0x43, 0x75, n, 0x10, p1, p2, 0xF7});
        default: return warn(Kind::unknown_event);
      }
    }
    if (e[0] <= 0xC2) {
      group |= p1 >> 7;
      p1 &= 0x7F;
    }
    if (!all_data({p1, p2})) return warn(Kind::velocity_or_data_byte_dropped);
    emit_sysex({0x43, 0x10 | n, group, p1, p2, 0xF7});
  }

  void channel_change(int c) {
    if (c == 0) {
      set_route({route_.port, route_.channel, true});
    } else if (c <= 32) {
      set_route({c <= 16 ? 0 : 1, (c - 1) % 16, false});
      select_port();
    } else {
      warn(Kind::channel_change_ignored);
    }
  }

  void tempo(int rate) {
    const long bpm = static_cast<long>(song_.base_tempo) * rate / 64;  // rate in 64ths of the header tempo
    if (bpm == 0) return warn(Kind::tempo_change_ignored);
    tempos_.push_back({static_cast<std::int32_t>(tick()), micros_for_bpm(bpm)});
  }

  // Every event but notes (while sounding) and repeat marks.
  void play(const std::uint8_t* e) {
    const std::uint8_t code = e[0];
    const int p1 = e[2], p2 = e[3];
    if (code == 0xE7) return tempo(p1);  // tempo counts on muted tracks too
    if (code == 0xE6) return channel_change(p1);
    if (code == 0xDD || code == 0xDE || code == 0xDF) return roland(e);
    if (code == kMeasureEnd) return;
    if (route_.muted) return;
    if (code >= 0x90 && code <= 0x97) return user_exclusive(e);
    if (code >= 0xC0 && code <= 0xCF) return yamaha(e);
    switch (code) {
      case 0xEC: return channel_message(0xC0, {p1});
      case 0xEB: return channel_message(0xB0, {p1, p2});
      case 0xEA: return channel_message(0xD0, {p1});
      case 0xED: return channel_message(0xA0, {p1, p2});
      case 0xEE: return channel_message(0xE0, {p1, p2});
      default: return warn(Kind::unknown_event);
    }
  }

  void channel_message(int status, std::initializer_list<int> data) {
    if (!all_data(data)) return warn(Kind::velocity_or_data_byte_dropped);
    std::uint8_t* p = start_event(tick(), 1 + data.size());
    *p++ = static_cast<std::uint8_t>(status | route_.channel);
    for (int b : data) *p++ = static_cast<std::uint8_t>(b);
    has_content_ = true;
  }

  const int track_;
  const SongContext& song_;
  std::vector<TempoChange>& tempos_;
  std::vector<SmfWarning>& warnings_;
  int warning_count_ = 0;

  std::vector<std::uint8_t>& bytes_;  // the chunk goes from start_; bytes before out_.at are written
  const std::size_t start_;
  Out out_;
  bool has_content_ = false, uses_other_port_ = false;

  long time_ = 0;  // RCP ticks from the track's start, before the step offset
  long offset_ = 0;
  int transpose_ = 0;
  Route route_;
  int slot_base_ = 0, note_on_ = 0x90;  // of route_: its first note table slot, its note-on status byte
  int emitted_port_ = -1;
  std::array<int, 2> base_{-1, -1};        // Roland address high and middle bytes; -1 until a DD
  std::array<int, 2> device_{0x10, 0x16};  // Roland device and model: MT-32 unless a DF says otherwise

  std::int32_t* note_end_;  // one past the unshifted end tick, 0 when silent
  PendingOffs offs_;
  std::vector<RepeatFrame> repeats_;
};

}  // namespace

ByteView text_of(ByteView field) {
  const auto zero = std::find(field.begin(), field.end(), std::uint8_t{0});
  std::size_t n = static_cast<std::size_t>(zero - field.begin());
  while (n > 0 && field[n - 1] == ' ') --n;
  return field.first(n);
}

std::uint32_t micros_for_bpm(long bpm) {
  return static_cast<std::uint32_t>(std::min(60'000'000L / bpm, 0xFFFFFFL));
}

RenderedTrack render_track(const RcpTrackView& track, int track_number, const SongContext& song, NoteTable& notes,
                           std::vector<std::uint8_t>& bytes, std::vector<TempoChange>& tempos,
                           std::vector<SmfWarning>& warnings) {
  return TrackRenderer(track_number, song, notes, bytes, tempos, warnings).render(track);
}

}  // namespace sqrp::smf
