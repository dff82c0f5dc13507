#include "smf/family_render.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <span>

#include "smf/midi_bytes.h"
#include "smf/yamaha_parameters.h"
#include "smf/pending_offs.h"

namespace sqrp::smf {

namespace {

using Issue = FamilyIssue;
using Bytes = std::vector<std::uint8_t>;

constexpr int kEnd = 0xFE, kEndOther = 0xFF, kMeasureEnd = 0xFD, kSameMeasure = 0xFC, kRepeatStart = 0xF9,
              kRepeatEnd = 0xF8, kLine = 0xF7, kComment = 0xF6, kKeyChange = 0xF5;
constexpr int kTrackExclusive = 0x98, kCommand = 0x99;
// Codes from F0 up carry no time.
constexpr int kFirstTimeless = 0xF0;
constexpr int kChannels = 16, kKeys = 128;
// An FC's measure number is checked against the measures counted before its
// target, kept for every this many events of the track.
constexpr std::size_t kMarkStride = 256;
static_assert(kFamilyTickLimit + 0xFFFF + (std::int64_t{1} << 26) + 0xFFFF + 255 < 0x0FFFFFFF);

// An event as its fields: 2.x [code, step, p1, p2]; 3.x [code, p2, step, p1] with 16-bit step and p1.
struct Ev {
  int code;
  std::int64_t step;
  int p1, p2;
};

struct Route {
  int port = 0, channel = 0;
  bool muted = false;
};

bool all_data(std::initializer_list<int> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](int b) { return b >= 0 && b < 0x80; });
}

std::uint32_t micros_for(std::int64_t bpm) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(60'000'000 / bpm, 1, 0xFFFFFF));
}

struct RepeatFrame {
  std::size_t body;  // the first event after the F9
  int remaining;     // passes still to play; -1 until the F8 is first met
};

class FamilyTrackRenderer {
 public:
  FamilyTrackRenderer(const FamilySong& song, std::size_t index, const FamilyPlay& play, std::int64_t& events_left,
                      NoteTable& notes, Bytes& bytes, std::vector<ConductorEvent>& conductor, FamilyTally& tally)
      : events_left_(events_left),
        song_(song),
        track_(song.tracks[index]),
        number_(static_cast<int>(index + 1)),
        play_(play),
        conductor_(conductor),
        tally_(tally),
        bytes_(bytes),
        start_(bytes.size()),
        note_end_(notes.data()),
        size_(song.event_size) {}

  FamilyRendered render() {
    if (track_.mode & 0x01) return {};  // muted by mode: plays nothing at all
    begin_chunk(text_of(track_.comment));
    const int c = track_.channel;
    set_route(c >= 0x80 ? Route{0, 0, true} : Route{c >> 4, c & 0x0F, false});
    offset_ = track_.step_offset;
    const int k = track_.key_offset;
    transpose_ = k & 0x80 ? 0 : (k <= 0x3F ? k : k - 128) + song_.bias;
    if (!route_.muted) select_port(0);  // the track's first port, at the file's start
    if (play_events())
      for (std::size_t i = 0; i < repeats_.size(); ++i) note(Issue::unmatched_repeat, kRepeatStart);
    take_due(std::numeric_limits<std::int64_t>::max() - 1);  // sounding notes play to their full gate
    const std::int64_t end_tick = std::max(tick(), last_tick_);
    if (!has_content_) {
      bytes_.resize(start_);  // no MTrk, but its time counts for the song's end
      return {false, end_tick, uses_other_port_};
    }
    put(end_tick, {0xFF, 0x2F, 0x00});
    const std::size_t length = bytes_.size() - start_ - 8;
    for (std::size_t i = 0; i < 4; ++i)
      bytes_[start_ + 4 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i) & 0xFF);
    return {true, end_tick, uses_other_port_};
  }

 private:
  const std::uint8_t* at(std::size_t i) const { return track_.events.data() + i * size_; }
  Ev decode(const std::uint8_t* e) const {
    if (size_ == 6) return {e[0], e[2] | e[3] << 8, e[4] | e[5] << 8, e[1]};
    return {e[0], e[1], e[2], e[3]};
  }
  long long offset_of(std::size_t i) const {
    return static_cast<long long>(track_.offset + (size_ == 6 ? 46 : 44) + i * size_);
  }
  void note(Issue issue, int code) { tally_.add(issue, code, number_, offset_of(current_)); }

  // Plays the events up to the end mark; false when a limit cut the track.
  bool play_events() {
    const std::size_t n = track_.events.size() / size_;
    const std::int64_t budget = std::min<std::int64_t>(kMaxEventsPerTrack, events_left_);
    std::int64_t left = budget;
    struct Spent {  // what the track played comes off the song's budget, however it ends
      std::int64_t& song_left;
      const std::int64_t& budget;
      const std::int64_t& left;
      ~Spent() { song_left -= budget - left; }
    } spent{events_left_, budget, left};
    std::size_t i = 0;
    while (i < n) {
      current_ = i;
      const std::uint8_t* e = at(i);
      const int code = e[0];
      if (code == kEnd || code == kEndOther) {
        if (!replay_) break;
        i = end_replay();
        continue;
      }
      if (left == 0 || time_ > kFamilyTickLimit) {
        note(Issue::track_cut, -1);
        return false;
      }
      --left;
      if (offs_.due(static_cast<long>(time_))) take_due(time_);
      const Ev v = decode(e);
      std::size_t next = i + 1;
      if (replay_ && (code == kMeasureEnd || code == kSameMeasure)) {
        i = end_replay();
        continue;
      }
      if (code == kSameMeasure) same_measure(i, e, next);
      else if (code == kRepeatStart) repeat_start(next);
      else if (code == kRepeatEnd) repeat_end(static_cast<int>(v.step), next);
      else if (code == kTrackExclusive || code == kCommand || code == kComment) lines(v, e, next, n);
      else if (code < 0x80) play_note(v);
      else play(v);
      if (code < kFirstTimeless) time_ += v.step;
      i = next;
    }
    return true;
  }

  std::size_t end_replay() {
    replay_ = false;
    return replay_return_;
  }

  // FC: play an earlier measure again, from its first event to its FD.
  void same_measure(std::size_t i, const std::uint8_t* e, std::size_t& next) {
    std::size_t from = i;
    const std::uint8_t* link = e;
    for (int hops = 0;; ++hops) {
      std::size_t target = 0;
      if (hops == kSameMeasureHops || !fc_target(link, target) || target >= from)
        return note(Issue::same_measure_skipped, kSameMeasure);
      if (hops == 0 && !measure_number_agrees(e, target)) note(Issue::same_measure_number, kSameMeasure);
      from = target;
      link = at(target);
      if (link[0] != kSameMeasure) break;
    }
    replay_ = true;
    replay_return_ = i + 1;
    next = from;
  }
  // The event index an FC points at; false when not on an event of the block.
  bool fc_target(const std::uint8_t* e, std::size_t& target) const {
    const std::size_t n = track_.events.size() / size_;
    std::size_t index = 0;
    if (size_ == 6) {
      const std::size_t v = static_cast<std::size_t>(e[4] | e[5] << 8);
      if (v < 0x30) return false;
      index = v - 0x30;
    } else {
      const std::size_t o = static_cast<std::size_t>((e[2] & 0xFC) + 256 * e[3]);
      if (o < 44 || (o - 44) % 4 != 0) return false;
      index = (o - 44) / 4;
    }
    if (index >= n) return false;
    target = index;
    return true;
  }
  bool measure_number_agrees(const std::uint8_t* e, std::size_t target) {
    const long long number = size_ == 6 ? (e[2] | e[3] << 8) : (e[1] + 256 * (e[2] & 3));
    if (measure_marks_.empty()) {
      // The measures begun before every kMarkStride-th event, counted once for the track.
      const std::size_t n = track_.events.size() / size_;
      measure_marks_.reserve(n / kMarkStride + 1);
      long long measures = 0;
      for (std::size_t j = 0; j < n; ++j) {
        if (j % kMarkStride == 0) measure_marks_.push_back(measures);
        if (at(j)[0] == kMeasureEnd || at(j)[0] == kSameMeasure) ++measures;
      }
    }
    long long measures = measure_marks_[target / kMarkStride];
    for (std::size_t j = target / kMarkStride * kMarkStride; j < target; ++j)
      if (at(j)[0] == kMeasureEnd || at(j)[0] == kSameMeasure) ++measures;
    return measures == number;
  }

  void repeat_start(std::size_t next) {
    if (replay_) return;
    if (repeats_.size() == kFamilyRepeatDepth) return note(Issue::unmatched_repeat, kRepeatStart);
    repeats_.push_back({next, -1});
  }
  void repeat_end(int count, std::size_t& next) {
    if (replay_) return;
    if (repeats_.empty()) return note(Issue::unmatched_repeat, kRepeatEnd);
    RepeatFrame& f = repeats_.back();
    if (f.remaining < 0) f.remaining = (count == 0 ? 2 : count) - 1;  // count 0 plays twice
    if (f.remaining > 0) {
      --f.remaining;
      next = f.body;
    } else {
      repeats_.pop_back();
    }
  }

  // 98, 99 and F6 with the F7 lines after them, which carry no time.
  void lines(const Ev& v, const std::uint8_t* e, std::size_t& next, std::size_t n) {
    raw_.clear();
    bool too_long = false;
    auto take = [&](const std::uint8_t* from, std::size_t count) {
      if (raw_.size() + count > kFamilyExclusiveLimit) too_long = true;
      else raw_.insert(raw_.end(), from, from + count);
    };
    if (v.code == kComment) take(size_ == 6 ? e + 1 : e + 2, size_ == 6 ? 5 : 2);
    while (next < n && at(next)[0] == kLine) {
      take(size_ == 6 ? at(next) + 1 : at(next) + 2, size_ == 6 ? 5 : 2);
      ++next;
    }
    if (v.code == kCommand) return note(Issue::not_in_midi, kCommand);
    if (route_.muted) return;
    if (too_long) return note(Issue::exclusive_too_long, v.code);
    if (v.code == kComment) {
      const ByteView text = text_of(raw_);
      if (!text.empty()) put_meta(tick(), 0x01, text);
      return;
    }
    if (!all_data({v.p1, v.p2})) return note(Issue::data_byte_dropped, v.code);
    exclusive(raw_, v.p1, v.p2, true, v.code);
  }

  // The message of an exclusive template: 80-84 substituted, ended at the first F7.
  void exclusive(ByteView data, int p1, int p2, bool say_empty, int code) {
    body_.clear();
    int sum = 0;
    auto add = [&](int b) {
      body_.push_back(static_cast<std::uint8_t>(b));
      sum += b;
    };
    for (const std::uint8_t b : data) {
      if (b == 0xF7) break;
      if (b < 0x80) add(b);
      else if (b == 0x80) add(p1);
      else if (b == 0x81) add(p2);
      else if (b == 0x82) add(route_.channel);
      else if (b == 0x83) sum = 0;
      else if (b == 0x84) add((128 - sum % 128) % 128);
      else return note(Issue::data_byte_dropped, code);
    }
    if (body_.empty()) {
      if (say_empty) note(Issue::exclusive_empty, code);
      return;
    }
    body_.push_back(0xF7);
    put_sysex(body_);
  }

  // The chunk header (its length filled in at the end) and the track name.
  void begin_chunk(ByteView name) {
    bytes_.insert(bytes_.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
    if (!name.empty()) put_meta(0, 0x03, name);
    has_content_ = false;  // a name alone plays nothing
  }
  void delta(std::int64_t at_tick) {
    put_vlq(bytes_, static_cast<unsigned long>(at_tick - last_tick_));
    last_tick_ = at_tick;
  }
  void put(std::int64_t at_tick, std::initializer_list<int> b) {
    std::uint8_t event[4 + 8];  // a delta time and a short event (a note, a port event, a meta head)
    if (b.size() > 8) {
      delta(at_tick);
      for (int x : b) bytes_.push_back(static_cast<std::uint8_t>(x));
      return;
    }
    std::size_t n = put_vlq(event, static_cast<unsigned long>(at_tick - last_tick_));
    last_tick_ = at_tick;
    for (int x : b) event[n++] = static_cast<std::uint8_t>(x);
    bytes_.insert(bytes_.end(), event, event + n);
  }
  void put_meta(std::int64_t at_tick, int type, ByteView data) {
    put(at_tick, {0xFF, type});
    put_vlq(bytes_, data.size());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    has_content_ = true;
  }
  // body: the message after F0, ending with F7.
  void put_sysex(ByteView body) {
    put(tick(), {0xF0});
    put_vlq(bytes_, body.size());
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    has_content_ = true;
  }
  void sysex(std::initializer_list<int> body) {
    scratch_.clear();
    for (int b : body) scratch_.push_back(static_cast<std::uint8_t>(b));
    put_sysex(scratch_);
  }

  std::int64_t map(std::int64_t t) const { return std::max<std::int64_t>(0, t + offset_ + play_.lead_in); }
  std::int64_t tick() const { return map(time_); }

  void set_route(Route r) {
    route_ = r;
    slot_base_ = (r.port * kChannels + r.channel) * kKeys;
  }
  void select_port(std::int64_t at_tick) {
    if (route_.port != 0) uses_other_port_ = true;
    if (!play_.port_events || route_.port == emitted_port_) return;
    emitted_port_ = route_.port;
    put(at_tick, {0xFF, 0x21, 0x01, route_.port});
  }

  void take_due(std::int64_t upto) {
    while (offs_.due(static_cast<long>(std::min<std::int64_t>(upto, std::numeric_limits<long>::max() - 1)))) {
      const auto [end, slot] = offs_.take();
      std::int32_t& sounding = note_end_[static_cast<std::size_t>(slot)];
      if (sounding != end + 1) continue;  // a tie moved this note's end
      sounding = 0;
      const int port = slot / (kChannels * kKeys);
      const int status = 0x80 | (slot >> 7 & 0x0F);
      if (play_.port_events && emitted_port_ >= 0 && port != emitted_port_) {
        // The note began on another port: it ends there.
        put(map(end), {0xFF, 0x21, 0x01, port});
        put(map(end), {status, slot & 0x7F, 0});
        put(map(end), {0xFF, 0x21, 0x01, emitted_port_});
      } else {
        put(map(end), {status, slot & 0x7F, 0});
      }
    }
  }

  void play_note(const Ev& v) {
    if (route_.muted) return;
    const int gate = v.p1, velocity = v.p2;
    if (gate == 0 || velocity == 0) return;  // rests
    if (velocity >= 0x80) return note(Issue::data_byte_dropped, -1);
    const int key = v.code + transpose_;
    if (key < 0 || key >= kKeys) return note(Issue::key_out_of_range, -1);
    has_content_ = true;
    std::int64_t end = time_ + gate;
    const std::int64_t early = -(time_ + offset_ + play_.lead_in);
    if (early > 0) end += early;  // a note moved before the start plays there with its full gate
    if (gate <= v.step && offs_.empty() && early <= 0) {
      // Nothing sounds, so no key is tied, and this note ends before the
      // next event starts: its note-off is the track's next event.
      put(tick(), {0x90 | route_.channel, key, velocity});
      put(map(end), {0x80 | route_.channel, key, 0});
      return;
    }
    const int slot = slot_base_ + key;
    std::int32_t& sounding = note_end_[static_cast<std::size_t>(slot)];
    if (sounding == 0) put(tick(), {0x90 | route_.channel, key, velocity});  // a sounding key is tied instead
    if (sounding == end + 1) return;
    sounding = static_cast<std::int32_t>(end + 1);
    offs_.add(static_cast<long>(end), slot);
  }

  void channel_change(int c) {
    if (c == 0) {
      set_route({route_.port, route_.channel, true});
    } else if (c <= 32) {
      set_route({c <= 16 ? 0 : 1, (c - 1) % 16, false});
      select_port(tick());
    } else {
      note(Issue::channel_ignored, 0xE6);
    }
  }

  void tempo(const Ev& v) {
    if (v.p2 != 0) note(Issue::tempo_gradual, 0xE7);
    const std::int64_t bpm = std::int64_t{song_.tempo} * v.p1 / 64;  // rate in 64ths of the header tempo
    if (bpm == 0) return note(Issue::tempo_ignored, 0xE7);
    const std::uint32_t us = micros_for(bpm);
    conductor_.push_back({tick(), 0x51, {static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8 & 0xFF),
                                         static_cast<std::uint8_t>(us & 0xFF)}});
  }
  void key_change(const Ev& v) {
    const int k = static_cast<int>(v.step & 0xFF);
    const int sharps = k & 0x08 ? -(k & 0x07) : k & 0x07;
    conductor_.push_back({tick(), 0x59, {static_cast<std::uint8_t>(sharps & 0xFF), static_cast<std::uint8_t>(k >> 4 & 1), 0}});
  }

  void roland(const Ev& v) {
    const int p1 = v.p1, p2 = v.p2;
    if (v.code == 0xDD || v.code == 0xDF) {  // state only, kept even while muted
      if (!all_data({p1, p2})) return note(Issue::data_byte_dropped, v.code);
      if (v.code == 0xDD) base_ = {p1, p2};
      else device_ = {p1, p2};
      return;
    }
    if (route_.muted) return;
    if (base_[0] < 0) return note(Issue::de_without_dd, 0xDE);
    if (!all_data({p1, p2})) return note(Issue::data_byte_dropped, 0xDE);
    const int cs = (128 - (base_[0] + base_[1] + p1 + p2) % 128) % 128;
    sysex({0x41, device_[0], device_[1], 0x12, base_[0], base_[1], p1, p2, cs, 0xF7});
  }

  // D0-D3: Yamaha base address, device and model, parameter, XG parameter.
  void yamaha_address(const Ev& v) {
    const int p1 = v.p1, p2 = v.p2;
    if (!all_data({p1, p2})) return note(Issue::data_byte_dropped, v.code);
    if (v.code == 0xD0) {
      yamaha_base_ = {p1, p2};
      return;
    }
    if (v.code == 0xD1) {
      yamaha_device_ = {p1, p2};
      return;
    }
    if (route_.muted) return;
    if (v.code == 0xD3) return sysex({0x43, 0x10, 0x4C, yamaha_base_[0], yamaha_base_[1], p1, p2, 0xF7});
    if (yamaha_device_[0] < 0) {
      note(Issue::d2_without_d1, 0xD2);
      yamaha_device_ = {0x10, 0x4C};
    }
    sysex({0x43, yamaha_device_[0], yamaha_device_[1], yamaha_base_[0], yamaha_base_[1], p1, p2, 0xF7});
  }

  // C0-CF: Yamaha parameter changes. The DX group byte takes bit 7 of the
  // parameter number; the FB-01 voice value goes as two nibbles, low first.
  void yamaha(const Ev& v) {
    int p1 = v.p1;
    const int p2 = v.p2, n = route_.channel;
    int group = yamaha_group(v.code);
    if (group < 0) {
      switch (v.code) {
        case 0xCA:
        case 0xCB:
          if (!all_data({p1, p2})) return note(Issue::data_byte_dropped, v.code);
          return sysex({0x43, 0x10 | n, 0x10, v.code == 0xCA ? 0x7B : 0x7C, p1, p2, 0xF7});
        case 0xC5:
          if (!all_data({p1}) || p2 > 0xFF) return note(Issue::data_byte_dropped, v.code);
          return sysex({0x43, 0x10 | n, 0x15, p1, p2 & 0x0F, p2 >> 4, 0xF7});
        case 0xC6:
          if (!all_data({p1, p2})) return note(Issue::data_byte_dropped, v.code);
          return sysex({0x43, 0x75, n, 0x10, p1, p2, 0xF7});
        default: return note(Issue::undefined_code, v.code);  // C4
      }
    }
    if (v.code <= 0xC2 && p1 <= 0xFF) {
      group |= p1 >> 7;
      p1 &= 0x7F;
    }
    if (!all_data({p1, p2})) return note(Issue::data_byte_dropped, v.code);
    sysex({0x43, 0x10 | n, group, p1, p2, 0xF7});
  }

  void channel_message(const Ev& v, int status, std::initializer_list<int> data) {
    if (!all_data(data)) return note(Issue::data_byte_dropped, v.code);
    delta(tick());
    bytes_.push_back(static_cast<std::uint8_t>(status | route_.channel));
    for (int b : data) bytes_.push_back(static_cast<std::uint8_t>(b));
    has_content_ = true;
  }
  // E1 / E2: a bank select (LSB / MSB) and a program change.
  void bank_program(const Ev& v) {
    if (!all_data({v.p1, v.p2})) return note(Issue::data_byte_dropped, v.code);
    channel_message(v, 0xB0, {v.code == 0xE1 ? 0x20 : 0x00, v.p2});
    channel_message(v, 0xC0, {v.p1});
  }

  // Every event but notes, repeat marks, FC and the codes with F7 lines.
  void play(const Ev& v) {
    const int code = v.code, p1 = v.p1, p2 = v.p2;
    if (code == 0xE7) return tempo(v);  // tempo and key count on muted tracks too
    if (code == kKeyChange) return key_change(v);
    if (code == 0xE6) return channel_change(p1);
    if (code == 0xDD || code == 0xDE || code == 0xDF) return roland(v);
    if (code >= 0xD0 && code <= 0xD3) return yamaha_address(v);
    if (code == kMeasureEnd) return;
    if (code >= kFirstTimeless || code == kLine) return note(Issue::timeless_code, code);
    if (code == 0xE5) return note(Issue::not_in_midi, code);
    const bool defined = (code >= 0x90 && code <= 0x97) || (code >= 0xC0 && code <= 0xCF && code != 0xC4) ||
                         code == 0xDC || code == 0xE1 || code == 0xE2 || (code >= 0xEA && code <= 0xEE);
    if (!defined) return note(Issue::undefined_code, code);
    if (route_.muted) return;
    if (code >= 0x90 && code <= 0x97) {
      if (!all_data({p1, p2})) return note(Issue::data_byte_dropped, code);
      const ByteView slot =
          song_.slots.subspan(static_cast<std::size_t>(code - 0x90) * 48 + song_.slot_data, song_.slot_data_size);
      return exclusive(slot, p1, p2, false, code);
    }
    if (code >= 0xC0 && code <= 0xCF) return yamaha(v);
    switch (code) {
      case 0xDC:
        if (!all_data({p1, p2})) return note(Issue::data_byte_dropped, code);
        return sysex({0x41, 0x32, route_.channel, p1, p2, 0xF7});
      case 0xE1:
      case 0xE2: return bank_program(v);
      case 0xEC: return channel_message(v, 0xC0, {p1});
      case 0xEB: return channel_message(v, 0xB0, {p1, p2});
      case 0xEA: return channel_message(v, 0xD0, {p1});
      case 0xED: return channel_message(v, 0xA0, {p1, p2});
      default: return channel_message(v, 0xE0, {p1, p2});  // EE
    }
  }

  std::int64_t& events_left_;
  const FamilySong& song_;
  const FamilyTrack& track_;
  const int number_;
  const FamilyPlay& play_;
  std::vector<ConductorEvent>& conductor_;
  FamilyTally& tally_;
  Bytes& bytes_;
  const std::size_t start_;
  std::int64_t last_tick_ = 0;
  bool has_content_ = false, uses_other_port_ = false;

  std::int32_t* note_end_;  // one past the unshifted end tick, 0 when silent
  const std::size_t size_;
  std::size_t current_ = 0;  // the event being played, for the tally's offsets
  std::int64_t time_ = 0;    // ticks from the track's start, before the step offset and lead-in
  std::int64_t offset_ = 0;
  int transpose_ = 0;
  Route route_;
  int slot_base_ = 0;
  int emitted_port_ = -1;
  std::array<int, 2> base_{-1, -1};        // Roland address high and middle bytes; -1 until a DD
  std::array<int, 2> device_{0x10, 0x16};  // Roland device and model: MT-32 unless a DF says otherwise
  std::array<int, 2> yamaha_base_{0, 0};
  std::array<int, 2> yamaha_device_{-1, -1};
  bool replay_ = false;
  std::size_t replay_return_ = 0;
  std::vector<long long> measure_marks_;  // measures begun before events 0, kMarkStride, ...; empty until an FC
  PendingOffs offs_;
  std::vector<RepeatFrame> repeats_;
  Bytes raw_, body_, scratch_;
};

}  // namespace

FamilyRendered render_family_track(const FamilySong& song, std::size_t index, const FamilyPlay& play,
                                   std::int64_t& events_left, NoteTable& notes, std::vector<std::uint8_t>& bytes,
                                   std::vector<ConductorEvent>& conductor, FamilyTally& tally) {
  return FamilyTrackRenderer(song, index, play, events_left, notes, bytes, conductor, tally).render();
}

}  // namespace sqrp::smf
