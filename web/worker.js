// Converts songs with the WebAssembly build of the converter, one after the
// other, and posts each result as it is made; reads the songs and the folder
// tables of disk images.
"use strict";
importScripts("default_table.js", "sqrp.js");

// The option bits of sqrp_convert (web/src/sqrp_wasm.cpp).
const FLAGS = { b: 1, m: 2, t: 4, c: 8, x: 16, smf: 32 };

let sqrp = null;
const ready = createSqrpModule().then((m) => {
  sqrp = m;
  postMessage({ type: "ready", version: cString(m._sqrp_version()), imageExtensions: cString(m._sqrp_image_extensions()).split(" "),
    defaultTable: self.SQRP_DEFAULT_RHYTHM_TABLE.slice() });
}, (e) => postMessage({ type: "fatal", error: String(e) }));

// A NUL-terminated string of the module as text.
function cString(p) {
  return new TextDecoder().decode(sqrp.HEAPU8.slice(p, sqrp.HEAPU8.indexOf(0, p)));
}

// Copies bytes into the module's memory; the caller frees the address.
function put(bytes) {
  const p = sqrp._sqrp_alloc(bytes.length);
  sqrp.HEAPU8.set(bytes, p);
  return p;
}

// A copy of `size` bytes at `p`, which stays valid after the memory grows.
function take(p, size) {
  return sqrp.HEAPU8.slice(p, p + size);
}

function convertOne(job, rhythmAt, rhythmSize, programsAt, flags) {
  const name = new TextEncoder().encode(job.name);
  const songAt = put(new Uint8Array(job.bytes));
  const nameAt = put(name);
  const t0 = performance.now();
  const h = sqrp._sqrp_convert(songAt, job.bytes.byteLength, nameAt, name.length, rhythmAt, rhythmSize, programsAt, flags);
  const ms = performance.now() - t0;
  sqrp._sqrp_free(songAt);
  sqrp._sqrp_free(nameAt);
  if (!h) return { id: job.id, status: 1, warnings: 0, rcp: null, midi: null, info: null, ms };
  const rcp = take(sqrp._sqrp_result_rcp(h), sqrp._sqrp_result_rcp_size(h));
  const midi = take(sqrp._sqrp_result_midi(h), sqrp._sqrp_result_midi_size(h));
  const json = new TextDecoder().decode(take(sqrp._sqrp_result_json(h), sqrp._sqrp_result_json_size(h)));
  const status = sqrp._sqrp_result_status(h);
  sqrp._sqrp_result_free(h);
  const info = JSON.parse(json);
  return { id: job.id, status, warnings: info.warnings, rcp, midi, info, ms };
}

// The converter of each kind of song. RCP-family songs (.RCP, .R36, .G36)
// get theirs here once the core plays them into MIDI files.
const CONVERTERS = { seq: convertOne };

async function convertAll(msg) {
  await ready;
  if (!sqrp) return;
  // The rhythm tables of the batch; a job names its own by index, -1 for the default.
  const rhythms = msg.tables.map((t) => new Uint8Array(t));
  const rhythmAt = rhythms.map(put);
  const defaultAt = put(self.SQRP_DEFAULT_RHYTHM_TABLE);
  // Address and length of each track's program table, 0 for none.
  const words = new Uint32Array(16);
  const tableAt = [];
  msg.programs.forEach((t, k) => {
    if (!t) return;
    const bytes = new Uint8Array(t);
    const at = put(bytes);
    tableAt.push(at);
    words[2 * k] = at;
    words[2 * k + 1] = bytes.length;
  });
  const programsAt = put(new Uint8Array(words.buffer));
  let flags = 0;
  for (const [k, bit] of Object.entries(FLAGS)) if (msg.options[k]) flags |= bit;
  for (const job of msg.jobs) {
    let r;
    try {
      const own = job.table >= 0;
      const convert = CONVERTERS[job.kind];
      r = convert(job, own ? rhythmAt[job.table] : defaultAt,
        own ? rhythms[job.table].length : self.SQRP_DEFAULT_RHYTHM_TABLE.length, programsAt, flags);
    } catch (e) {
      r = { id: job.id, status: 1, warnings: 0, rcp: null, midi: null, info: null, ms: 0, crash: String(e) };
    }
    const transfer = [r.rcp, r.midi].filter((b) => b).map((b) => b.buffer);
    postMessage({ type: "result", batch: msg.batch, ...r }, transfer);
  }
  rhythmAt.forEach((p) => sqrp._sqrp_free(p));
  sqrp._sqrp_free(defaultAt);
  sqrp._sqrp_free(programsAt);
  tableAt.forEach((p) => sqrp._sqrp_free(p));
  postMessage({ type: "done", batch: msg.batch });
}

// The songs of a disk image and the rhythm table of each one's folder in
// the image (each table read once), or why the image cannot be read.
async function readImage(msg) {
  await ready;
  if (!sqrp) return;
  const reply = { type: "image", id: msg.id, error: null, songs: [], tables: [], others: 0, problems: [] };
  const transfer = [];
  const bytes = new Uint8Array(msg.bytes);
  const name = new TextEncoder().encode(msg.name);
  const bytesAt = put(bytes), nameAt = put(name);
  const h = sqrp._sqrp_image_open(bytesAt, bytes.length, nameAt, name.length);
  sqrp._sqrp_free(bytesAt);
  sqrp._sqrp_free(nameAt);
  if (!h) {
    reply.error = "out of memory";
    postMessage(reply);
    return;
  }
  try {
    const listing = JSON.parse(new TextDecoder().decode(take(sqrp._sqrp_image_json(h), sqrp._sqrp_image_json_size(h))));
    if (listing.error !== undefined) {
      reply.error = listing.error;
    } else {
      reply.others = listing.others;
      reply.problems = listing.problems;
      // Entry index -> place in reply.tables, or -1 when it cannot be read.
      const tableIndex = new Map();
      const read = (entry) => {
        const failed = sqrp._sqrp_image_read(h, entry) !== 0;
        const data = take(sqrp._sqrp_image_file(h), sqrp._sqrp_image_file_size(h));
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
        if (r.bytes) transfer.push(r.bytes.buffer);
        reply.songs.push({ path: song.path, bytes: r.bytes || null, error: r.error || null, table });
      }
    }
  } finally {
    sqrp._sqrp_image_free(h);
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
