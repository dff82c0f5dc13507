/*
 * Walks a MIDI file held in memory from its header chunk through its tracks and returns the first
 * fault as text. check_smf_structure steps from chunk to chunk and hands each track body to
 * check_track, which keeps running status, the selected port and the sounding notes for that track
 * alone. Both read through Cursor, whose be() tests no bounds, so has() has to come before it.
 */
#include "smf_check.h"

#include <set>

namespace testkit {

namespace {

struct Cursor {
  std::span<const std::uint8_t> b;
  std::size_t at = 0;
  bool has(std::size_t n) const { return at + n <= b.size(); }
  // Reads big-endian and moves on by n bytes; n must be at most 4 to fit the result.
  std::uint32_t be(std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = v << 8 | b[at++];
    return v;
  }
  // Takes seven bits from each byte, highest first, until one has its top bit clear: 81 48 gives 1
  // * 128 + 72 = 200. Fails when the data runs out or a fourth byte still asks for more.
  bool varlen(std::uint32_t& v) {
    v = 0;
    for (int i = 0; i < 4; ++i) {
      if (!has(1)) return false;
      const std::uint8_t c = b[at++];
      v = v << 7 | (c & 0x7Fu);
      if (!(c & 0x80)) return true;
    }
    return false;
  }
};

std::string check_track(std::span<const std::uint8_t> t) {
  Cursor c{t};
  // The notes sounding, by port, channel and key: a port event (FF 21 01 pp)
  // sends the channel messages after it to port pp, whose keys are its own.
  std::set<std::uint32_t> sounding;
  std::uint32_t port = 0;
  std::uint8_t running = 0;
  bool ended = false;
  while (c.at < t.size()) {
    // Tested at the top of the loop, so a single byte after the end-of-track event is enough to
    // fail.
    if (ended) return "events after the end of the track";
    std::uint32_t delta;
    if (!c.varlen(delta)) return "bad delta time";
    if (!c.has(1)) return "event cut short";
    std::uint8_t status = t[c.at];
    if (status & 0x80) {
      ++c.at;
    } else if (running) {
      // The byte stays unread, because it is already the first data byte of the repeated message.
      status = running;
    } else {
      return "data byte without a status";
    }
    if (status == 0xFF) {
      if (!c.has(1)) return "meta event cut short";
      const std::uint8_t type = c.be(1);
      std::uint32_t len;
      if (!c.varlen(len) || !c.has(len)) return "meta event runs past its chunk";
      if (type == 0x2F) {
        if (len != 0) return "end of track with data";
        ended = true;
      }
      if (type == 0x21) {
        if (len != 1) return "a port event not of one byte";
        port = t[c.at];
      }
      c.at += len;
      // Meta and exclusive events cancel running status, so the next channel message must bring
      // its own.
      running = 0;
    } else if (status == 0xF0 || status == 0xF7) {
      std::uint32_t len;
      if (!c.varlen(len) || !c.has(len)) return "system exclusive runs past its chunk";
      // The last byte is left out because it may be the closing F7. With a length of 0, `len - 1`
      // would wrap round; `i + 1 < len` simply skips the loop.
      for (std::uint32_t i = 0; i + 1 < len; ++i)
        if (t[c.at + i] & 0x80) return "system exclusive data byte of 0x80 or more";
      if (status == 0xF0 && (len == 0 || t[c.at + len - 1] != 0xF7)) return "system exclusive without its F7";
      c.at += len;
      running = 0;
    } else if (status >= 0xF1) {
      return "system common message in a file";
    } else {
      // The mask folds 0xD0 onto 0xC0, the two kinds with one data byte.
      const std::size_t n = (status & 0xE0) == 0xC0 ? 1 : 2;
      if (!c.has(n)) return "channel message cut short";
      for (std::size_t i = 0; i < n; ++i)
        if (t[c.at + i] & 0x80) return "channel message data byte of 0x80 or more";
      const std::uint8_t kind = status & 0xF0, ch = status & 0x0F;
      const std::uint8_t key = t[c.at], vel = n == 2 ? t[c.at + 1] : 0;
      // One number for port, channel and key: port 1, channel 9, key 60 gives (16 + 9) * 128 + 60
      // = 3260.
      const std::uint32_t slot = (port * 16 + ch) * 128 + key;
      // A note-on of velocity 0 fails this test and is handled as a note-off in the next branch.
      if (kind == 0x90 && vel > 0) {
        if (!sounding.insert(slot).second) return "a note-on of a key already sounding";
      } else if (kind == 0x80 || kind == 0x90) {
        if (sounding.erase(slot) == 0) return "a note-off of a key not sounding";
      }
      c.at += n;
      running = status;
    }
  }
  if (!ended) return "no end of track";
  if (!sounding.empty()) return "a note still sounding at the end of the track";
  return "";
}

}  // namespace

std::string check_smf_structure(std::span<const std::uint8_t> smf) {
  Cursor c{smf};
  if (!c.has(14) || c.be(4) != 0x4D546864 || c.be(4) != 6) return "no MThd chunk of 6 bytes";
  // The 14 bytes tested above cover these three fields too, and the initialisers run in file
  // order.
  const std::uint32_t format = c.be(2), tracks = c.be(2), division = c.be(2);
  if (format != 1) return "not format 1";
  if (division == 0 || (division & 0x8000)) return "division is not ticks per quarter note";
  std::uint32_t seen = 0;
  while (c.at < smf.size()) {
    if (!c.has(8)) return "chunk header cut short";
    const std::uint32_t id = c.be(4), len = c.be(4);
    if (!c.has(len)) return "chunk length runs past the file";
    // Chunks with another id are skipped by their length and not counted as tracks.
    if (id == 0x4D54726B) {
      const std::string fault = check_track(smf.subspan(c.at, len));
      if (!fault.empty()) return "track " + std::to_string(seen) + ": " + fault;
      ++seen;
    }
    c.at += len;
  }
  if (seen != tracks) return "MThd counts " + std::to_string(tracks) + " tracks, the file has " + std::to_string(seen);
  return "";
}

}  // namespace testkit
