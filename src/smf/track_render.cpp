#include "smf/track_render.h"

#include <algorithm>
#include <array>
#include <bit>
#include <initializer_list>
#include <limits>
#include <span>

#include "rcp/rcp_records.h"
#include "smf/midi_bytes.h"

namespace sqrp::smf {

namespace {

using Kind = SmfWarning::Kind;

constexpr std::uint8_t kEndOfTrack = 0xFE, kMeasureEnd = 0xFD, kRepeatStart = 0xF9, kRepeatEnd = 0xF8;
// Codes from F5 up carry no time: their byte 1 is ignored or means something else.
constexpr std::uint8_t kFirstTimeless = 0xF5;
constexpr int kChannels = 16, kKeys = 128;
// Every tick, a step total plus a gate and a step offset, stays a valid delta time.
static_assert(kMaxEventsPerTrack * 255 + 255 + 127 <= 0x0FFFFFFF);
static_assert(kMaxEventsPerTrack * 255 + 255 + 1 <= std::numeric_limits<std::int32_t>::max(), "a note table entry");
// The most bytes one event takes: a four-byte delta time and the longest
// system exclusive, F0, its length and a user exclusive slot's data with F7.
constexpr std::size_t kLongestEvent = 4 + 2 + RcpUserExclusive::kDataSize + 1;
constexpr std::size_t kGrowth = 4096;  // a page: the buffer is touched only where written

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

struct RepeatFrame {
  std::size_t body;  // index of the first event after the F9
  int remaining;     // passes still to play after this one; -1 until the F8 is first met
  long tick;         // where the F9 was met, for the unclosed-repeat warning
};

// Note-offs waiting for their end tick. A note is scheduled after all that
// is due at its start has been taken, and ends at most 255 ticks later; so
// every pending end lies within 255 ticks after the end last taken. A ring
// of 256 buckets indexed by the end tick holds them, each bucket in
// scheduling order, with a bitmap of the buckets that hold any.
class OffWheel {
 public:
  static constexpr long kSpan = 256;

  void add(long end, int slot) {
    const auto b = static_cast<std::size_t>(end & (kSpan - 1));
    due_[b].add(slot);
    occupied_[b >> 6] |= std::uint64_t{1} << (b & 63);
    earliest_ = std::min(earliest_, end);
  }

  // Calls f(end, slot) for every note due at or before upto, in order of
  // end, then of scheduling. Most calls find nothing due and return at once.
  template <class F>
  void take_until(long upto, F&& f) {
    if (earliest_ > upto) return;
    take(upto, f);
  }
  template <class F>
  void take_all(F&& f) {
    take(kNever - 1, f);
  }
  bool empty() const { return earliest_ == kNever; }

 private:
  static constexpr long kNever = std::numeric_limits<long>::max();

  template <class F>
  void take(long upto, F& f) {
    while (earliest_ <= upto) {
      const auto b = static_cast<std::size_t>(earliest_ & (kSpan - 1));
      due_[b].take([&](int slot) { f(earliest_, slot); });
      occupied_[b >> 6] &= ~(std::uint64_t{1} << (b & 63));
      next_ = earliest_ + 1;
      earliest_ = any() ? next_ + distance_to_next() : kNever;
    }
  }

  bool any() const { return (occupied_[0] | occupied_[1] | occupied_[2] | occupied_[3]) != 0; }
  // Ticks from next_ to the first occupied bucket; some bucket is occupied.
  long distance_to_next() const {
    long d = 0;
    for (;;) {
      const auto b = static_cast<std::size_t>((next_ + d) & (kSpan - 1));
      const std::uint64_t w = occupied_[b >> 6] >> (b & 63);
      if (w != 0) return d + std::countr_zero(w);
      d += static_cast<long>(64 - (b & 63));
    }
  }

  // Most ticks end a few notes at most: those stay in the bucket itself.
  struct Bucket {
    void add(int slot) {
      if (count_ < kInline) here_[count_++] = slot;
      else more_.push_back(slot);
    }
    template <class F>
    void take(F&& f) {
      for (std::uint32_t i = 0; i < count_; ++i) f(here_[i]);
      for (const int slot : more_) f(slot);
      count_ = 0;
      more_.clear();
    }

   private:
    static constexpr std::uint32_t kInline = 6;
    std::uint32_t count_ = 0;
    std::array<int, kInline> here_;
    std::vector<int> more_;  // after the first kInline, in order
  };
  std::array<Bucket, kSpan> due_;
  std::array<std::uint64_t, kSpan / 64> occupied_{};
  long next_ = 0;           // the tick after the end last taken
  long earliest_ = kNever;  // the first pending end
};

// Note-offs in the order the wheel gives them, kept in a short sorted array
// while few notes sound at once (a melody, a chord): a new note most often
// ends after every other and goes last, and the first to end is taken from
// the front. When more sound at once than the array holds, they all move to
// the wheel, which serves until it is empty again.
class OffQueue {
 public:
  void add(long end, int slot) {
    if (in_wheel_) return wheel_.add(end, slot);
    if (last_ == kSmall) {
      if (first_ == 0) return move_to_wheel(end, slot);
      std::copy(small_.begin() + first_, small_.begin() + last_, small_.begin());
      last_ -= first_;
      first_ = 0;
    }
    std::size_t at = last_++;
    for (; at > first_ && small_[at - 1].end > end; --at) small_[at] = small_[at - 1];  // after equal ends
    small_[at] = {end, slot};
  }

  template <class F>
  void take_until(long upto, F&& f) {
    if (in_wheel_) {
      wheel_.take_until(upto, f);
      in_wheel_ = !wheel_.empty();
      return;
    }
    while (first_ < last_ && small_[first_].end <= upto) {
      f(small_[first_].end, small_[first_].slot);
      ++first_;
    }
    if (first_ == last_) first_ = last_ = 0;
  }
  template <class F>
  void take_all(F&& f) {
    take_until(std::numeric_limits<long>::max() - 1, f);
  }

 private:
  static constexpr std::size_t kSmall = 16;
  struct Off {
    long end;
    int slot;
  };

  void move_to_wheel(long end, int slot) {
    for (std::size_t i = first_; i < last_; ++i) wheel_.add(small_[i].end, small_[i].slot);
    first_ = last_ = 0;
    wheel_.add(end, slot);
    in_wheel_ = true;
  }

  std::array<Off, kSmall> small_;
  std::size_t first_ = 0, last_ = 0;  // the notes in small_, by end, then as scheduled
  bool in_wheel_ = false;
  OffWheel wheel_;
};

}  // namespace

class TrackRenderer {
 public:
  TrackRenderer(int track_number, const SongContext& song, NoteTable& notes, std::vector<std::uint8_t>& out,
                std::vector<TempoChange>& tempos, std::vector<SmfWarning>& warnings)
      : track_(track_number),
        song_(song),
        tempos_(tempos),
        warnings_(warnings),
        body_(out),
        used_(out.size()),
        note_end_(notes.data()) {}

  // Reads the track header; false when the track plays nothing at all.
  bool start(ByteView h) {
    if (h[RcpTrackHeader::kMode] & 0x01) return false;  // muted by mode
    playing_ = true;
    route_ = route_of_header_byte(h[RcpTrackHeader::kChannel]);
    offset_ = static_cast<std::int8_t>(h[RcpTrackHeader::kStepOffset]);
    const int k = h[RcpTrackHeader::kKeyOffset];
    transpose_ = k & 0x80 ? 0 : (k <= 0x3F ? k : k - 128) + song_.global_transpose;
    if (!route_.muted) select_port();
    return true;
  }

  // Plays on through `events`, the track's events so far from its first;
  // stops for good at the end mark or the event limit.
  void advance(ByteView events) {
    if (!playing_ || stopped_) return;
    const std::size_t count = events.size() / RcpEvent::kSize;
    while (i_ < count) {
      const std::uint8_t* e = &events[i_ * RcpEvent::kSize];
      if (e[0] < 0x80 && played_ < kMaxEventsPerTrack) {  // a note, by far the most common event
        ++played_;
        flush_offs(time_);
        if (!route_.muted) note(e);
        time_ += e[1];
        ++i_;
        continue;
      }
      if (e[0] == kEndOfTrack) {
        stopped_ = true;
        return;
      }
      if (++played_ > kMaxEventsPerTrack) {
        warn(Kind::repeat_limit);
        stopped_ = cut_ = true;
        return;
      }
      flush_offs(time_);
      std::size_t next = i_ + 1;
      if (e[0] == kRepeatStart) {
        repeats_.push_back({next, -1, tick()});
      } else if (e[0] == kRepeatEnd) {
        if (repeats_.empty()) {
          warn(Kind::unmatched_repeat);
        } else {
          RepeatFrame& f = repeats_.back();
          if (f.remaining < 0) f.remaining = (e[1] == 0 ? 2 : e[1]) - 1;  // count 0 plays twice
          if (f.remaining > 0) {
            --f.remaining;
            next = f.body;
          } else {
            repeats_.pop_back();
          }
        }
      } else {
        play(e);
      }
      if (e[0] < kFirstTimeless) time_ += e[1];
      i_ = next;
    }
  }

  // Once every event has been played.
  RenderedTrack finish() {
    if (!playing_) return {};
    if (!cut_)
      for (const RepeatFrame& f : repeats_) warn(Kind::unmatched_repeat, f.tick);
    offs_.take_all([this](long end, int slot) { note_off(end, slot); });  // sounding notes play to their full gate
    body_.resize(used_);
    out_.end_tick = std::max(tick(), out_.last_tick);
    return std::move(out_);
  }

 private:
  long tick() const { return map(time_); }
  long map(long t) const { return std::max(0L, t + offset_); }

  void warn(Kind kind) { warn(kind, tick()); }
  void warn(Kind kind, long at) {
    if (warning_count_ < kMaxWarningsPerTrack)
      warnings_.push_back({kind, track_, at});
    else if (warning_count_ == kMaxWarningsPerTrack)
      warnings_.push_back({Kind::warnings_truncated, track_, at});
    ++warning_count_;
  }

  // Appends the delta time of an event of `size` bytes at `at` and returns
  // where those bytes go; the caller writes exactly `size` bytes there.
  std::uint8_t* start_event(long at, std::size_t size) {
    if (body_.size() - used_ < kLongestEvent) grow();
    std::uint8_t* p = body_.data() + used_;
    const std::size_t n = put_vlq(p, static_cast<unsigned long>(at - out_.last_tick));
    used_ += n + size;
    out_.last_tick = at;
    out_.has_content = true;
    return p + n;
  }
  // Appends a three-byte channel message, its bytes in the low three bytes
  // of `message`, first byte lowest: one store for the delta and the message.
  void emit3(long at, std::uint32_t message) {
    if (body_.size() - used_ < kLongestEvent) grow();
    std::uint8_t* p = body_.data() + used_;
    const auto delta = static_cast<unsigned long>(at - out_.last_tick);
    if (delta < 0x80) {
      store_le64(p, delta | std::uint64_t{message} << 8);
      used_ += 4;
    } else {
      const std::size_t n = put_vlq(p, delta);
      store_le64(p + n, message);
      used_ += n + 3;
    }
    out_.last_tick = at;
    out_.has_content = true;
  }
  // The body grows in large steps and is cut to what was written at the end,
  // so an event costs no resize of its own.
  void grow() { body_.resize(used_ + kGrowth); }
  void put(long at, std::initializer_list<int> bytes) {
    std::uint8_t* p = start_event(at, bytes.size());
    for (int b : bytes) *p++ = static_cast<std::uint8_t>(b);
  }
  void emit_channel(int status, std::initializer_list<int> data) {
    std::uint8_t* p = start_event(tick(), 1 + data.size());
    *p++ = static_cast<std::uint8_t>(status | route_.channel);
    for (int b : data) *p++ = static_cast<std::uint8_t>(b);
  }
  // body: the message after F0, ending with F7; short enough for a one-byte length.
  void emit_sysex(std::span<const int> body) {
    std::uint8_t* p = start_event(tick(), 2 + body.size());
    *p++ = 0xF0;
    *p++ = static_cast<std::uint8_t>(body.size());
    for (int b : body) *p++ = static_cast<std::uint8_t>(b);
  }
  void emit_sysex(std::initializer_list<int> body) { emit_sysex(std::span(body.begin(), body.size())); }

  void select_port() {
    if (!song_.port_events || route_.port == emitted_port_) return;
    emitted_port_ = route_.port;
    const bool content = out_.has_content;
    put(tick(), {0xFF, 0x21, 0x01, route_.port});
    out_.has_content = content;  // a port event alone plays nothing
    if (route_.port != 0) out_.uses_other_port = true;
  }

  void note_off(long end, int slot) {
    std::int32_t& sounding = note_end_[static_cast<std::size_t>(slot)];
    if (sounding != end + 1) return;  // a tie moved this note's end
    sounding = 0;
    const auto u = static_cast<std::uint32_t>(slot);  // port, channel, then a key of 7 bits
    emit3(map(end), (0x80 | (u >> 7 & 0x0F)) | (u & 0x7F) << 8);
  }
  void flush_offs(long upto) {
    offs_.take_until(upto, [this](long end, int slot) { note_off(end, slot); });
  }

  void note(const std::uint8_t* e) {
    const int gate = e[2], velocity = e[3];
    if (velocity >= 0x80) return warn(Kind::velocity_or_data_byte_dropped);
    if (gate == 0 || velocity == 0) return;  // rests too
    const int key = e[0] + transpose_;
    if (key < 0 || key >= kKeys) return warn(Kind::key_out_of_range);
    const int slot = (route_.port * kChannels + route_.channel) * kKeys + key;
    std::int32_t& sounding = note_end_[static_cast<std::size_t>(slot)];
    // A key still sounding is tied: it now ends at this note's end, with no new attack.
    if (sounding == 0)
      emit3(tick(), static_cast<std::uint32_t>((0x90 | route_.channel) | key << 8 | velocity << 16));
    const long end = time_ + gate;
    sounding = static_cast<std::int32_t>(end + 1);
    offs_.add(end, slot);
  }

  void user_exclusive(const std::uint8_t* e) {
    out_.calls_user_exclusive = true;
    const int p1 = e[2], p2 = e[3];
    if (!all_data({p1, p2})) return warn(Kind::velocity_or_data_byte_dropped);
    const ByteView slot = song_.user_exclusives.subspan(
        static_cast<std::size_t>(e[0] - 0x90) * RcpUserExclusive::kSize + RcpUserExclusive::kData,
        RcpUserExclusive::kDataSize);
    std::vector<int> body;
    int sum = 0;
    auto add = [&](int b) {
      body.push_back(b);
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
    if (body.empty()) return;  // an empty slot sends nothing
    body.push_back(0xF7);
    emit_sysex(body);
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
    int group = 0;
    switch (e[0]) {
      case 0xC0: group = 0x08; break;
      case 0xC1: group = 0x00; break;
      case 0xC2: group = 0x04; break;
      case 0xC3: group = 0x11; break;
      case 0xC7: group = 0x12; break;
      case 0xC8: group = 0x13; break;
      case 0xC9: group = 0x10; break;
      case 0xCC: group = 0x1B; break;
      case 0xCD: group = 0x18; break;
      case 0xCE: group = 0x19; break;
      case 0xCF: group = 0x1A; break;
      case 0xC5:
        if (p1 >= 0x80) return warn(Kind::velocity_or_data_byte_dropped);
        return emit_sysex({0x43, 0x10 | n, 0x15, p1, p2 & 0x0F, p2 >> 4, 0xF7});
      case 0xC6:
        if (!all_data({p1, p2})) return warn(Kind::velocity_or_data_byte_dropped);
        return emit_sysex({0x43, 0x75, n, 0x10, p1, p2, 0xF7});
      default: return warn(Kind::unknown_event);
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
      route_.muted = true;
    } else if (c <= 32) {
      route_ = {c <= 16 ? 0 : 1, (c - 1) % 16, false};
      select_port();
    } else {
      warn(Kind::channel_change_ignored);
    }
  }

  void tempo(int rate) {
    const long bpm = static_cast<long>(song_.base_tempo) * rate / 64;  // rate in 64ths of the header tempo
    if (bpm == 0) return warn(Kind::tempo_change_ignored);
    tempos_.push_back({tick(), micros_for_bpm(bpm)});
  }

  void play(const std::uint8_t* e) {
    const std::uint8_t code = e[0];
    const int p1 = e[2], p2 = e[3];
    if (code == 0xE7) return tempo(p1);  // tempo counts on muted tracks too
    if (code == 0xE6) return channel_change(p1);
    if (code == 0xDD || code == 0xDE || code == 0xDF) return roland(e);
    if (code == kMeasureEnd) return;
    if (route_.muted) return;
    if (code < 0x80) return note(e);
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
    emit_channel(status, data);
  }

  const int track_;
  const SongContext& song_;
  std::vector<TempoChange>& tempos_;
  std::vector<SmfWarning>& warnings_;
  int warning_count_ = 0;

  std::vector<std::uint8_t>& body_;  // bytes up to used_ are the track's so far
  std::size_t used_;
  RenderedTrack out_;
  long time_ = 0;  // RCP ticks from the track's start, before the step offset
  long offset_ = 0;
  int transpose_ = 0;
  Route route_;
  int emitted_port_ = -1;
  std::array<int, 2> base_{-1, -1};        // Roland address high and middle bytes; -1 until a DD
  std::array<int, 2> device_{0x10, 0x16};  // Roland device and model: MT-32 unless a DF says otherwise

  std::int32_t* note_end_;  // one past the unshifted end tick, 0 when silent
  OffQueue offs_;

  bool playing_ = false, stopped_ = false, cut_ = false;
  std::size_t i_ = 0;  // the next event to play
  long played_ = 0;
  std::vector<RepeatFrame> repeats_;
};

namespace {

}  // namespace

std::uint32_t micros_for_bpm(long bpm) {
  return static_cast<std::uint32_t>(std::min(60'000'000L / bpm, 0xFFFFFFL));
}

bool may_use_other_ports(const RcpTrackView& track) {
  const ByteView h = track.header;
  if (h[RcpTrackHeader::kMode] & 0x01) return false;
  if (!route_of_header_byte(h[RcpTrackHeader::kChannel]).muted && h[RcpTrackHeader::kChannel] >= 0x10) return true;
  for (std::size_t i = 0; i + RcpEvent::kSize <= track.events.size(); i += RcpEvent::kSize) {
    const std::uint8_t* e = &track.events[i];
    if (e[0] == kEndOfTrack) break;
    if (e[0] == 0xE6 && e[2] >= 17 && e[2] <= 32) return true;
  }
  return false;
}

TrackStream::TrackStream(ByteView header, int track_number, const SongContext& song, NoteTable& notes,
                         std::vector<std::uint8_t>& out, std::vector<TempoChange>& tempos,
                         std::vector<SmfWarning>& warnings)
    : r_(std::make_unique<TrackRenderer>(track_number, song, notes, out, tempos, warnings)) {
  r_->start(header);
}

TrackStream::~TrackStream() = default;

void TrackStream::advance(ByteView events) { r_->advance(events); }

RenderedTrack TrackStream::finish(ByteView events) {
  r_->advance(events);
  return r_->finish();
}

}  // namespace sqrp::smf
