// Converts songs with the WebAssembly build of the converter, one after the
// other, and posts each result as it is made.
"use strict";
importScripts("default_table.js", "sqrp.js");

// The option bits of sqrp_convert (web/src/sqrp_wasm.cpp).
const FLAGS = { b: 1, m: 2, t: 4, c: 8, x: 16, smf: 32 };

let sqrp = null;
const ready = createSqrpModule().then((m) => {
  sqrp = m;
  const p = m._sqrp_version();
  const end = m.HEAPU8.indexOf(0, p);
  postMessage({ type: "ready", version: new TextDecoder().decode(m.HEAPU8.slice(p, end)) });
}, (e) => postMessage({ type: "fatal", error: String(e) }));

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

async function convertAll(msg) {
  await ready;
  if (!sqrp) return;
  const rhythm = msg.rhythm ? new Uint8Array(msg.rhythm) : self.SQRP_DEFAULT_RHYTHM_TABLE;
  const rhythmAt = put(rhythm);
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
      r = convertOne(job, rhythmAt, rhythm.length, programsAt, flags);
    } catch (e) {
      r = { id: job.id, status: 1, warnings: 0, rcp: null, midi: null, info: null, ms: 0, crash: String(e) };
    }
    const transfer = [r.rcp, r.midi].filter((b) => b).map((b) => b.buffer);
    postMessage({ type: "result", batch: msg.batch, ...r }, transfer);
  }
  sqrp._sqrp_free(rhythmAt);
  sqrp._sqrp_free(programsAt);
  tableAt.forEach((p) => sqrp._sqrp_free(p));
  postMessage({ type: "done", batch: msg.batch });
}

// Batches are taken in order, one at a time.
let queue = Promise.resolve();
onmessage = (e) => {
  if (e.data.type === "convert") queue = queue.then(() => convertAll(e.data));
};
