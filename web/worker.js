// Converts songs with the WebAssembly build of the converter through its C
// interface (include/sqrp/sqrp_c.h), one after the other, and posts each
// result as it is made; reads the songs and the folder tables of disk images.
"use strict";
importScripts("default_table.js", "warm_up_song.js", "sqrp.js");

// The option bits of sqrp_request_set_options (sqrp_c.h).
const FLAGS = { b: 1, m: 2, t: 4, c: 8, x: 16, smf: 64 };
const KINDS = ["progress", "notice", "warning", "error", "key_wait"];
const FAMILY_KINDS = ["unknown", "rcp", "r36", "g36", "cm6_control_file", "gsd_control_file"];
const JAPANESE = 0, ENGLISH = 1;
// A song whose every event is faulty makes a message per event: the row
// shows the first ones and says how many were left out.
const MAX_MESSAGES = 2000;
// Results are posted in groups of at most this many, or at least this often.
const RESULTS_AT_ONCE = 64;
const RESULTS_EVERY_MS = 50;
// A fresh module's first conversions run several times slower than later
// ones (its code is compiled, then optimised, as it runs): at start the
// example song is converted this many times (or for this long), before a
// choice can come, so that the user's first songs run at full speed.
const WARM_UP_SONGS = 60;
const WARM_UP_MS = 200;

let sqrp = null;
let sizeAt = 0;  // a size_t the getters write their sizes into
let majorMinor = [0, 0];
const ready = createSqrpModule().then((m) => {
  sqrp = m;
  sizeAt = m._malloc(4);
  const n = m._sqrp_library_version_number();
  majorMinor = [Math.floor(n / 10000), Math.floor(n / 100) % 100];
  postMessage({ type: "ready", version: cString(m._sqrp_library_version()), imageExtensions: cString(m._sqrp_page_image_extensions()).split(" "),
    hardDiskExtensions: cString(m._sqrp_page_image_hard_disk_extensions()).split(" "),
    defaultTable: self.SQRP_DEFAULT_RHYTHM_TABLE.slice() });
  // After "ready", in a task of its own: a choice that comes meanwhile waits
  // for it in the queue.
  setTimeout(warmUp, 0);
}, (e) => postMessage({ type: "fatal", error: String(e) }));

// Only speed depends on it: whatever goes wrong here is left unsaid.
function warmUp() {
  const table = { at: put(self.SQRP_DEFAULT_RHYTHM_TABLE), size: self.SQRP_DEFAULT_RHYTHM_TABLE.length };
  const tables = { rhythms: [], defaultRhythm: table, programs: [] };
  const job = { id: 0, name: "EXAMPLE.SEQ", bytes: self.SQRP_WARM_UP_SONG.buffer, table: -1 };
  const until = performance.now() + WARM_UP_MS;
  try {
    for (let k = 0; k < WARM_UP_SONGS && performance.now() < until; ++k) convertSeq(job, tables, FLAGS.smf);
  } catch (e) {
    // (out of memory, say: the songs chosen then say it themselves)
  } finally {
    sqrp._free(table.at);
  }
}

// One decoder for every string: making one per string costs more than the
// conversion of a small song.
const utf8 = new TextDecoder();
const utf8Out = new TextEncoder();

// A NUL-terminated string of the module as text ("" for NULL).
function cString(p) {
  if (!p) return "";
  return utf8.decode(sqrp.HEAPU8.subarray(p, sqrp.HEAPU8.indexOf(0, p)));
}

// Copies bytes into the module's memory; the caller frees the address.
function put(bytes) {
  const p = sqrp._malloc(Math.max(bytes.length, 1));
  sqrp.HEAPU8.set(bytes, p);
  return p;
}

// A copy of `size` bytes at `p`, which stays valid after the memory grows.
function take(p, size) {
  return sqrp.HEAPU8.slice(p, p + size);
}

// A copy of the bytes a getter gives (`get(sizeAt)` returns their address
// and writes their size), which stays valid after the memory grows.
function takeBytes(get) {
  const p = get(sizeAt);
  const size = sqrp.HEAPU32[sizeAt >> 2];
  return p ? sqrp.HEAPU8.slice(p, p + size) : new Uint8Array(0);
}

// A request of the C interface for one job; the song's bytes stay at
// `songAt` until the caller frees them, after the conversion.
function newRequest(job, songAt, options) {
  const q = sqrp._sqrp_request_new_for(majorMinor[0], majorMinor[1]);
  if (!q) return 0;
  sqrp._sqrp_request_set_song(q, songAt, job.bytes.byteLength);
  const nameAt = put(utf8Out.encode(job.name + "\0"));
  sqrp._sqrp_request_set_song_name(q, nameAt);
  sqrp._free(nameAt);
  sqrp._sqrp_request_set_options(q, options);
  return q;
}

// What a conversion holds, as the page shows it: status, bytes, messages,
// the song's title and comment; the handle is freed.
function resultOf(job, c, ms) {
  if (!c) {
    return { id: job.id, status: 1, warnings: 0, rcp: null, midi: null, ms,
      info: { status: 1, warnings: 0, messages: [], log_ja: "", log_en: "", omitted: 0, title: "", comment: "", out_of_memory: true } };
  }
  const status = sqrp._sqrp_conversion_status(c);
  const warnings = sqrp._sqrp_conversion_warnings(c);
  const rcp = takeBytes((at) => sqrp._sqrp_conversion_rcp(c, at));
  const midi = takeBytes((at) => sqrp._sqrp_conversion_midi(c, at));
  const count = sqrp._sqrp_conversion_message_count(c);
  // The notices, warnings and errors one by one; the console's whole text
  // (progress included, the key waits left out) as one string a language,
  // for the log.
  const messages = [];
  for (let i = 0; i < Math.min(count, MAX_MESSAGES); ++i) {
    const kind = KINDS[sqrp._sqrp_message_kind(c, i)] || "error";
    if (kind === "key_wait" || kind === "progress") continue;
    messages.push({ kind, id: cString(sqrp._sqrp_message_id(c, i)),
      text_ja: cString(sqrp._sqrp_message_text(c, i, JAPANESE)), text_en: cString(sqrp._sqrp_message_text(c, i, ENGLISH)),
      track: sqrp._sqrp_message_track(c, i), measure: sqrp._sqrp_message_measure(c, i) });
  }
  const log = (language) => {
    const p = sqrp._sqrp_page_conversion_log(c, language, MAX_MESSAGES, sizeAt);
    if (!p) return "";
    const text = utf8.decode(sqrp.HEAPU8.subarray(p, p + sqrp.HEAPU32[sizeAt >> 2]));
    sqrp._free(p);
    return text;
  };
  const logJa = log(JAPANESE), logEn = log(ENGLISH);
  let title = "", comment = "";
  if (sqrp._sqrp_song_known(c)) {
    title = cString(sqrp._sqrp_song_title(c));
    const lines = [];
    for (let i = 0; i < sqrp._sqrp_song_comment_line_count(c); ++i) lines.push(cString(sqrp._sqrp_song_comment_line(c, i)));
    comment = lines.join("\n");
  }
  const family = FAMILY_KINDS[sqrp._sqrp_conversion_family_kind(c)] || "unknown";
  sqrp._sqrp_conversion_free(c);
  const info = { status, warnings, messages, log_ja: logJa, log_en: logEn,
    omitted: Math.max(count - MAX_MESSAGES, 0), title, comment, family };
  return { id: job.id, status, warnings, rcp, midi, info, ms };
}

// A .SEQ song with the batch's rhythm table (or the default) and program tables.
function convertSeq(job, tables, options) {
  const songAt = put(new Uint8Array(job.bytes));
  const q = newRequest(job, songAt, options);
  let c = 0, ms = 0;
  if (q) {
    const rhythm = job.table >= 0 ? tables.rhythms[job.table] : tables.defaultRhythm;
    sqrp._sqrp_request_set_rhythm_table(q, rhythm.at, rhythm.size);
    tables.programs.forEach((table, k) => {
      if (table) sqrp._sqrp_request_set_program_table(q, k + 1, table.at, table.size);
    });
    const t0 = performance.now();
    c = sqrp._sqrp_convert_song(q);
    ms = performance.now() - t0;
    sqrp._sqrp_request_free(q);
  }
  sqrp._free(songAt);
  return resultOf(job, c, ms);
}

// The names an RCP-family song gives for its control files, by slot.
function controlNames(songAt, size) {
  const f = sqrp._sqrp_rcp_family_info_new(songAt, size);
  const names = [];
  for (let i = 0; f && i < sqrp._sqrp_control_file_count(f); ++i)
    names.push({ slot: sqrp._sqrp_control_file_slot(f, i), utf8: cString(sqrp._sqrp_control_file_name(f, i)) });
  sqrp._sqrp_rcp_family_info_free(f);
  return names;
}

const asciiLower = (s) => s.replace(/[A-Z]/g, (c) => c.toLowerCase());

// The file of the song's folder a control-file name means: the exact name,
// else the first (in byte order) that differs only in ASCII case; a name
// with a folder part means none.
function findControlFile(name, files) {
  if (!name || name === "." || name === ".." || name.includes("/") || name.includes("\\")) return null;
  const exact = files.find((f) => f.name === name);
  if (exact) return exact;
  const lower = asciiLower(name);
  return files.filter((f) => asciiLower(f.name) === lower).sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))[0] || null;
}

// An RCP-family song played into its MIDI file, with the control files it
// names that its folder holds (job.controls: [{name, bytes}]); the tables
// and the options of .SEQ songs play no part.
function convertRcp(job) {
  const songAt = put(new Uint8Array(job.bytes));
  const q = newRequest(job, songAt, 0);
  let c = 0, ms = 0;
  const used = [];
  if (q) {
    for (const { slot, utf8 } of controlNames(songAt, job.bytes.byteLength)) {
      const f = findControlFile(utf8, job.controls || []);
      if (!f) continue;
      const at = put(new Uint8Array(f.bytes));
      sqrp._sqrp_request_set_control_file(q, slot, at, f.bytes.byteLength);
      sqrp._free(at);
      used.push(f.name);
    }
    const t0 = performance.now();
    c = sqrp._sqrp_rcp_to_midi(q);
    ms = performance.now() - t0;
    sqrp._sqrp_request_free(q);
  }
  sqrp._free(songAt);
  const r = resultOf(job, c, ms);
  r.info.controls = used;
  return r;
}

// The converter of each kind of song.
const CONVERTERS = { seq: convertSeq, rcp: convertRcp };

async function convertAll(msg) {
  await ready;
  if (!sqrp) return;
  // The rhythm tables of the batch (a job names its own by index, -1 for
  // the default) and the program table of each melody track, or null.
  // They are placed in the module's memory once for the whole batch.
  const placed = [];
  const place = (bytes) => {
    const table = { at: put(bytes), size: bytes.length };
    placed.push(table.at);
    return table;
  };
  const tables = { rhythms: msg.tables.map((t) => place(new Uint8Array(t))),
    defaultRhythm: place(self.SQRP_DEFAULT_RHYTHM_TABLE),
    programs: msg.programs.map((t) => (t ? place(new Uint8Array(t)) : null)) };
  let flags = 0;
  for (const [k, bit] of Object.entries(FLAGS)) if (msg.options[k]) flags |= bit;
  // Results go back a few at a time (one message per song costs more than
  // converting a small one), their files moved, not copied; the first soon.
  let results = [], transfer = [], since = performance.now();
  const send = () => {
    if (results.length) postMessage({ type: "results", batch: msg.batch, results }, transfer);
    results = [];
    transfer = [];
    since = performance.now();
  };
  for (const job of msg.jobs) {
    let r;
    try {
      r = CONVERTERS[job.kind](job, tables, flags);
    } catch (e) {
      r = { id: job.id, status: 1, warnings: 0, rcp: null, midi: null, info: null, ms: 0, crash: String(e) };
    }
    results.push({ batch: msg.batch, ...r });
    for (const b of [r.rcp, r.midi]) if (b) transfer.push(b.buffer);
    if (results.length >= RESULTS_AT_ONCE || performance.now() - since >= RESULTS_EVERY_MS) send();
  }
  send();
  for (const at of placed) sqrp._free(at);
  postMessage({ type: "done", batch: msg.batch });
}

// The hard-disk image being read: a File of the page's, of which the image
// reader asks for pieces (never the whole).
let imageFile = null;
let pieceReader = null;
let imageBytesRead = 0;
self.sqrpReadImageAt = (offset, out, size) => {
  if (!imageFile || offset + size > imageFile.size) return 0;
  try {
    pieceReader = pieceReader || new FileReaderSync();
    const piece = new Uint8Array(pieceReader.readAsArrayBuffer(imageFile.slice(offset, offset + size)));
    if (piece.length !== size) return 0;
    sqrp.HEAPU8.set(piece, out);
    imageBytesRead += size;
    return 1;
  } catch (e) {
    return 0;  // the file went away or changed: the reader says what it could not read
  }
};

// The songs of a disk image and the rhythm table of each one's folder in
// the image (each table read once), or why the image cannot be read.
async function readImage(msg) {
  await ready;
  if (!sqrp) return;
  const reply = { type: "image", id: msg.id, error: null, songs: [], tables: [], others: 0, problems: [], bytesRead: 0 };
  imageBytesRead = 0;
  const transfer = [];
  const name = utf8Out.encode(msg.name);
  const nameAt = put(name);
  let h;
  if (msg.file) {
    imageFile = msg.file;
    h = sqrp._sqrp_page_image_open_file(msg.file.size, nameAt, name.length);
  } else {
    const bytes = new Uint8Array(msg.bytes);
    const bytesAt = put(bytes);
    h = sqrp._sqrp_page_image_open(bytesAt, bytes.length, nameAt, name.length);
    sqrp._free(bytesAt);
  }
  sqrp._free(nameAt);
  if (!h) {
    imageFile = null;
    reply.error = "out of memory";
    postMessage(reply);
    return;
  }
  try {
    const listing = JSON.parse(new TextDecoder().decode(take(sqrp._sqrp_page_image_json(h), sqrp._sqrp_page_image_json_size(h))));
    if (listing.error !== undefined) {
      reply.error = listing.error;
    } else {
      reply.others = listing.others;
      reply.problems = listing.problems;
      // Entry index -> place in reply.tables, or -1 when it cannot be read.
      const tableIndex = new Map();
      const read = (entry) => {
        const failed = sqrp._sqrp_page_image_read(h, entry) !== 0;
        const data = take(sqrp._sqrp_page_image_file(h), sqrp._sqrp_page_image_file_size(h));
        return failed ? { error: new TextDecoder().decode(data) } : { bytes: data };
      };
      for (const song of listing.songs) {
        const r = read(song.entry);
        let table = -1;
        if (song.table >= 0) {
          if (!tableIndex.has(song.table)) {
            const t = read(song.table);
            // A table that cannot be read is none, as on the command line.
            if (t.bytes) {
              tableIndex.set(song.table, reply.tables.length);
              reply.tables.push({ path: song.table_path, bytes: t.bytes });
              transfer.push(t.bytes.buffer);
            } else {
              tableIndex.set(song.table, -1);
            }
          }
          table = tableIndex.get(song.table);
        }
        // The control files an RCP-family song names, from its folder in the image.
        const controls = [];
        if (r.bytes && song.siblings) {
          const candidates = song.siblings.flatMap((x) => [{ entry: x.entry, name: x.name },
            ...(x.short !== x.name ? [{ entry: x.entry, name: x.short }] : [])]);
          const songAt = put(r.bytes);
          const names = controlNames(songAt, r.bytes.length);
          sqrp._free(songAt);
          for (const { utf8 } of names) {
            const f = findControlFile(utf8, candidates);
            if (!f) continue;
            // Two slots may name one file: it is read and handed over once.
            const had = controls.find((x) => x.entry === f.entry);
            const c = had ? { bytes: had.bytes } : read(f.entry);
            if (!c.bytes) continue;  // missing, as the conversion then says
            controls.push({ entry: f.entry, name: f.name, bytes: c.bytes });
            if (!had) transfer.push(c.bytes.buffer);
          }
        }
        if (r.bytes) transfer.push(r.bytes.buffer);
        reply.songs.push({ path: song.path, bytes: r.bytes || null, error: r.error || null, table, controls });
      }
    }
  } finally {
    sqrp._sqrp_page_image_free(h);
    imageFile = null;
    reply.bytesRead = msg.file ? imageBytesRead : msg.bytes.byteLength;
  }
  postMessage(reply, transfer);
}

// Batches and images are taken in order, one at a time.
let queue = Promise.resolve();
onmessage = (e) => {
  const m = e.data;
  if (m.type === "convert") queue = queue.then(() => convertAll(m));
  else if (m.type === "image") {
    queue = queue.then(() => readImage(m)).catch((x) =>
      postMessage({ type: "image", id: m.id, error: String(x), songs: [], tables: [], others: 0, problems: [] }));
  }
};
