// The page: songs, disk images and tables chosen or dropped, converted in
// worker.js, one row per song with its messages, its files and a player, and
// a zip of everything.
"use strict";

const $ = (id) => document.getElementById(id);
const TEXTS = self.SQRP_TEXTS;

const state = {
  lang: (navigator.language || "en").toLowerCase().startsWith("ja") ? "ja" : "en",
  version: "",
  rhythm: null,          // {name, bytes} or null: the table of every song, as -f gives it
  imageExtensions: [],   // the disk images' extensions, from the converter
  programs: [],          // [{key, name, bytes, from, to}]
  songs: new Map(),      // path -> song (see addSongs)
  byId: new Map(),       // id -> song
  dirty: new Set(),       // songs whose rows wait to be shown again
  flush: 0,              // the timer that shows them
  started: 0,
  skipped: 0,            // files of the last choice that were not songs
  nextId: 1,
  batch: 0,
  pending: new Map(),    // id -> the batch whose result for it is awaited
  total: 0,              // songs of the conversions in progress
  worker: null,
  ready: false,
  images: new Map(),     // id -> {path, out, resolve} of a disk image being read
  notices: [],           // what the last choice held that is neither converted nor a row
  imageOthers: 0,        // files of the disk images of the last choice that are no songs
  reading: 0,            // choices whose files are being read
  audio: null,           // the AudioContext, made on the first press of play
  playing: null,         // the song being played
  playSerial: 0,         // counts the plays, so that a stopped one stops following
  follow: 0,             // the timer that shows the position
  playerText: "",
};
let whenReady;
const readyPromise = new Promise((resolve) => { whenReady = resolve; });

// Nothing near this size is a song or a floppy disk image: such a file is
// refused before it is read.
const SIZE_LIMIT = 16 * 1024 * 1024;

function t(key, vars = {}) {
  const s = TEXTS[state.lang][key] ?? TEXTS.en[key] ?? key;
  return s.replace(/\{(\w+)\}/g, (_, k) => String(vars[k] ?? ""));
}

// --- names --------------------------------------------------------------

const isSeq = (name) => /\.seq$/i.test(name);
const isFolderTable = (path) => baseName(path).toLowerCase() === "rhythm.tbl";
const folderOf = (path) => path.slice(0, path.lastIndexOf("/") + 1);
function isImage(name) {
  const base = baseName(name);
  const dot = base.lastIndexOf(".");
  return dot >= 0 && state.imageExtensions.includes(base.slice(dot + 1).toLowerCase());
}
// The kind of song a file is by its name, null for none. RCP-family songs
// (.RCP, .R36, .G36) become a kind of their own once the core reads them.
const songKind = (path) => (isSeq(path) ? "seq" : null);
// The output's name as the command line makes it: the song's name up to the
// first dot of its file-name part, then the extension; the folders kept.
function outputName(path, ext) {
  const slash = path.lastIndexOf("/");
  const dir = path.slice(0, slash + 1);
  const file = path.slice(slash + 1);
  const dot = file.indexOf(".", 1);
  return dir + (dot > 0 ? file.slice(0, dot) : file) + ext;
}
function baseName(path) { return path.slice(path.lastIndexOf("/") + 1); }

// Controls shown as escapes: a name from an image is data, never layout.
const CONTROLS = /[\u0000-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069]/gu;
const shown = (name) => name.replace(CONTROLS, (c) => `\\u{${c.codePointAt(0).toString(16).toUpperCase()}}`);

const HAS_CONTROL = new RegExp(CONTROLS.source, "u");

// The part of a path from a disk image that cannot name an output file, or
// null: a part that is empty, "." or "..", or that holds a backslash or a
// control.
function badPart(path) {
  for (const part of path.split("/"))
    if (part === "" || part === "." || part === ".." || part.includes("\\") || HAS_CONTROL.test(part)) return part;
  return null;
}

// --- the console's text, made readable ------------------------------------

// Colours dropped, backspaces applied (the progress dots), one trailing line
// break removed.
function plain(text) {
  let s = text.replace(/\x1b\[[0-9;]*[A-Za-z]/g, "");
  const out = [];
  for (const ch of s) {
    if (ch === "\b") out.pop();
    else if (ch !== "\r") out.push(ch);
  }
  return out.join("");
}

// --- settings -------------------------------------------------------------

function options() {
  return {
    b: $("opt-b").checked, m: $("opt-m").checked, t: $("opt-t").checked,
    c: $("opt-c").checked, x: $("opt-x").checked, smf: $("opt-smf").checked,
  };
}

// The program table of each melody track 1-8; a later entry wins.
function programTables() {
  const tables = new Array(8).fill(null);
  for (const p of state.programs) {
    if (!p.bytes) continue;
    const lo = Math.min(p.from, p.to), hi = Math.max(p.from, p.to);
    for (let k = lo; k <= hi; ++k) tables[k - 1] = p.bytes.slice().buffer;
  }
  return tables;
}

// --- conversion -----------------------------------------------------------

function startWorker() {
  setProgressText(t("progressLoading"));
  try {
    state.worker = new Worker("worker.js");
  } catch (e) {
    fatal(e);
    return;
  }
  state.worker.onerror = (e) => fatal(e.message || e);
  state.worker.onmessage = (e) => {
    const m = e.data;
    if (m.type === "ready") {
      state.ready = true;
      state.version = m.version;
      $("version").value = m.version;
      $("version").textContent = m.version;
      state.imageExtensions = m.imageExtensions;
      state.defaultTable = new Uint8Array(m.defaultTable);
      $("song-files").accept = [".seq", ...m.imageExtensions.map((x) => "." + x)].join(",");
      document.body.dataset.ready = "true";
      setProgressText(t("progressIdle"));
      whenReady();
    } else if (m.type === "image") {
      imageRead(m);
    } else if (m.type === "result") {
      received(m);
    } else if (m.type === "done") {
      document.body.dataset.workerMs = (performance.now() - state.started).toFixed(0);
    } else if (m.type === "fatal") {
      fatal(m.error);
    }
  };
}

function fatal(error) {
  console.error(error);
  document.body.dataset.ready = "failed";
  setProgressText(t("noServer"));
}

// The rhythm table a song is converted with: the chosen one for every song
// (as -f), else the one its own folder holds, else null for the default.
function tableOf(s) {
  if (state.rhythm) return { bytes: state.rhythm.bytes, name: state.rhythm.name, kind: "chosen" };
  if (s.own) return { bytes: s.own.bytes, name: s.own.path, kind: "folder" };
  return null;
}

function sameBytes(a, b) {
  if (a === b) return true;
  if (!a || !b || a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

// After the chosen table changed: the songs whose table is now another one
// convert again; the others only say which table is in use.
function tablesChanged() {
  const again = [];
  for (const s of state.songs.values()) {
    if (!s.bytes) continue;
    const table = tableOf(s);
    if (!sameBytes(table ? table.bytes : state.defaultTable, s.used)) again.push(s);
    else renderRow(s);
  }
  convert(again);
}

function convert(songs) {
  songs = songs.filter((s) => s.bytes);
  if (!state.ready || songs.length === 0) return;
  ++state.batch;
  if (state.pending.size === 0) {
    state.total = 0;
    state.started = performance.now();
  }
  // Each table goes once to the worker; a job names it by its place.
  const tables = [], place = new Map();
  const jobs = [];
  for (const s of songs) {
    if (!state.pending.has(s.id)) ++state.total;
    state.pending.set(s.id, state.batch);
    if (state.playing === s) stopPlaying();
    s.status = "waiting";
    const table = tableOf(s);
    s.used = table ? table.bytes : state.defaultTable;
    let k = -1;
    if (table) {
      if (!place.has(table.bytes)) {
        place.set(table.bytes, tables.length);
        tables.push(table.bytes.slice().buffer);
      }
      k = place.get(table.bytes);
    }
    jobs.push({ id: s.id, kind: s.kind, name: s.path, bytes: s.bytes.slice().buffer, table: k });
    renderRow(s);
  }
  setBusy();
  updateProgress();
  state.worker.postMessage({
    type: "convert",
    batch: state.batch,
    jobs,
    tables,
    programs: programTables(),
    options: options(),
  });
}

function received(m) {
  const s = state.byId.get(m.id);
  // A result of a song converted again since, or removed, is dropped.
  if (!s || state.pending.get(m.id) !== m.batch) return;
  state.pending.delete(m.id);
  s.result = m;
  ++s.conversions;
  s.status = m.status !== 0 ? "failed" : m.warnings > 0 ? "warnings" : "converted";
  // Results come faster than rows can be laid out one by one: they are
  // shown together a few times a second.
  state.dirty.add(s);
  if (!state.flush) state.flush = setTimeout(flushRows, 40);
}

function flushRows() {
  state.flush = 0;
  for (const s of state.dirty) if (state.byId.get(s.id) === s) renderRow(s);
  state.dirty.clear();
  updateProgress();
  if (state.pending.size === 0) finished();
}

function counts() {
  const c = { total: 0, ok: 0, warn: 0, failed: 0 };
  for (const s of state.songs.values()) {
    ++c.total;
    if (s.status === "converted") ++c.ok;
    else if (s.status === "warnings") ++c.warn;
    else if (s.status === "failed") ++c.failed;
  }
  return c;
}

function finished() {
  // How long the batch took from the worker's start to its last result.
  document.body.dataset.batchMs = (performance.now() - state.started).toFixed(0);
  setBusy();
  updateProgress();
}

// Busy while files are read or songs convert (the tests wait on it).
function setBusy() {
  document.body.dataset.busy = String(state.pending.size > 0 || state.reading > 0);
}

function updateProgress() {
  const bar = $("progress");
  bar.max = Math.max(state.total, 1);
  const busy = state.pending.size > 0 || state.reading > 0;
  bar.value = state.total - state.pending.size;
  if (state.pending.size > 0) setProgressText(t("progressRun", { done: state.total - state.pending.size, total: state.total }));
  else if (busy) setProgressText(t("progressReading"));
  else if (state.songs.size > 0) setProgressText(t("progressDone", counts()));
  else setProgressText(state.ready ? t("progressIdle") : t("progressLoading"));
  const any = state.songs.size > 0;
  $("download-all").disabled = !any || busy;
  $("convert-again").disabled = !any || busy;
  $("clear").disabled = !any || busy;
  $("results").hidden = !any;
  $("no-songs").hidden = any;
  // The same words beside the songs' controls, where the eye is after a choice.
  $("songs-summary").textContent = any ? $("progress-text").textContent : "";
  $("songs-summary-link").hidden = !any;
}

function setProgressText(text) {
  $("progress-text").textContent = text;
}

// --- songs in -------------------------------------------------------------

// A new song of the list (a row that replaces one of the same path).
function newSong(path, out, bytes, extra = {}) {
  const old = state.songs.get(path);
  if (old) removeRow(old);
  const s = { id: state.nextId++, path, out, kind: "seq", bytes, own: null, used: null, status: "waiting",
    result: null, conversions: 0, urls: [], row: null, refused: null, ...extra };
  if (s.refused) s.status = "failed";
  state.songs.set(path, s);
  state.byId.set(s.id, s);
  return s;
}

// files: [{path, file}], in path order. `explicit`: chosen one by one, so
// taken as songs whatever their names. A folder's rhythm.tbl (any case)
// serves the songs beside it; a disk image's songs become rows of their own.
async function addSongs(files, explicit) {
  const started = performance.now();
  ++state.reading;
  setBusy();
  try {
    await readSongs(files, explicit, started);
  } finally {
    --state.reading;
    setBusy();
    updateProgress();
  }
}

async function readSongs(files, explicit, started) {
  await readyPromise;
  state.notices = [];
  const tables = new Map();  // folder -> {path, bytes}
  const songs = [], images = [];
  let skipped = 0;
  state.imageOthers = 0;
  for (const f of files) {
    // Of several names of the table in one folder: rhythm.tbl itself, else
    // the first in byte order, as the batch looks it up.
    if (isFolderTable(f.path)) {
      const had = tables.get(folderOf(f.path));
      const exact = (x) => baseName(x.path) === "rhythm.tbl";
      if (!had || (!exact(had) && (exact(f) || f.path < had.path))) tables.set(folderOf(f.path), f);
    } else if (isImage(f.path)) images.push(f);
    else if (songKind(f.path) || explicit) songs.push(f);
    else ++skipped;
  }
  const read = (f) => (f.file.size > SIZE_LIMIT ? Promise.resolve(null) : f.file.arrayBuffer());
  const tableBytes = await Promise.all([...tables.values()].map(read));
  [...tables.keys()].forEach((folder, k) => {
    const f = tables.get(folder);
    tables.set(folder, tableBytes[k] ? { path: f.path, bytes: new Uint8Array(tableBytes[k]) } : null);
  });
  const contents = await Promise.all(songs.map(read));
  const added = [];
  for (const [k, { path, file }] of songs.entries()) {
    const refused = contents[k] ? null : { key: "tooLarge", vars: { name: path, size: file.size } };
    const s = newSong(path, outputName(path, ""), contents[k] ? new Uint8Array(contents[k]) : null, { refused });
    s.own = tables.get(folderOf(path)) || null;
    added.push(s);
  }
  state.skipped = skipped;
  for (const s of added) renderRow(s);
  renderSkipped();
  updateProgress();
  document.body.dataset.readMs = (performance.now() - started).toFixed(0);
  convert(added);
  showResults();
  for (const f of images) await addImage(f);
  state.skipped = skipped + state.imageOthers;
  state.imageOthers = 0;
  renderSkipped();
}

// A disk image: its songs, as IMAGE::PATH rows written to IMAGE/PATH (the
// image's name up to its first dot), in path order among the other rows.
async function addImage({ path, file }) {
  for (const s of [...state.songs.values()]) if (s.path.startsWith(path + "::") || s.path === path) removeRow(s);
  if (file.size > SIZE_LIMIT) {
    renderRow(newSong(path, "", null, { refused: { key: "imageTooLarge", vars: { name: path, size: file.size } } }));
    updateProgress();
    return;
  }
  const bytes = await file.arrayBuffer();
  const id = state.nextId++;
  const reply = await new Promise((resolve) => {
    state.images.set(id, { resolve });
    state.worker.postMessage({ type: "image", id, name: path, bytes }, [bytes]);
  });
  state.images.delete(id);
  if (reply.error !== null) {
    renderRow(newSong(path, "", null, { refused: { key: "imageUnreadable", vars: { name: path, why: reply.error } } }));
    updateProgress();
    return;
  }
  state.imageOthers += reply.others;
  for (const why of reply.problems) state.notices.push({ key: "imageDamaged", vars: { name: path, why } });
  const folder = outputName(path, "");
  const added = [];
  for (const song of reply.songs) {
    const inner = song.path;
    const bad = badPart(inner);
    const refused = bad !== null ? { key: "imageBadName", vars: { name: path, path: shown(inner), part: shown(bad) } }
      : song.bytes ? null : { key: "imageFileDamaged", vars: { name: path, why: song.error } };
    // A name that is no file name is listed, never converted nor written.
    if (bad !== null) song.bytes = null;
    const s = newSong(`${path}::${inner}`, `${folder}/${outputName(inner, "")}`,
      song.bytes ? new Uint8Array(song.bytes) : null, { refused });
    if (song.table >= 0) {
      const tb = reply.tables[song.table];
      s.own = { path: `${path}::${tb.path}`, bytes: new Uint8Array(tb.bytes) };
    }
    added.push(s);
  }
  // Rows in path order: before the first row that comes after the image's songs.
  const first = added.length ? added[0].path : path;
  const anchor = [...$("rows").children].find((tr) => tr.dataset.path > first) || null;
  for (const s of added) {
    renderRow(s);
    $("rows").insertBefore(s.row, anchor);
  }
  renderSkipped();
  updateProgress();
  convert(added);
}

function imageRead(m) {
  const waiting = state.images.get(m.id);
  if (waiting) waiting.resolve(m);
}

// After a choice the results are what matters: they come into view.
function showResults() {
  $("results-h").scrollIntoView({ block: "start" });
}

// The files of a dropped folder, read through its entries.
function readEntry(entry, out) {
  return new Promise((resolve) => {
    if (entry.isFile) {
      entry.file((file) => {
        out.push({ path: entry.fullPath.replace(/^\//, ""), file });
        resolve();
      }, () => resolve());
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      const all = [];
      const next = () => reader.readEntries(async (batch) => {
        if (batch.length === 0) {
          for (const e of all) await readEntry(e, out);
          resolve();
        } else {
          all.push(...batch);
          next();
        }
      }, () => resolve());
      next();
    } else {
      resolve();
    }
  });
}

async function dropped(e) {
  e.preventDefault();
  $("drop-zone").classList.remove("over");
  const out = [];
  const items = [...(e.dataTransfer.items || [])];
  const entries = items.map((i) => (i.webkitGetAsEntry ? i.webkitGetAsEntry() : null));
  if (entries.length && entries.every((x) => x)) {
    for (const entry of entries) await readEntry(entry, out);
  } else {
    for (const file of e.dataTransfer.files) out.push({ path: file.name, file });
  }
  out.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  addSongs(out, false);
}

// --- rows -----------------------------------------------------------------

function el(tag, attrs = {}, ...children) {
  const n = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (k === "class") n.className = v;
    else if (k === "text") n.textContent = v;
    else n.setAttribute(k, v);
  }
  for (const c of children) if (c) n.append(c);
  return n;
}

function statusText(s) {
  switch (s.status) {
    case "converted": return t("statusConverted");
    case "warnings": return t("statusWarnings", { n: s.result.warnings });
    case "failed": return t("statusFailed");
    default: return t("statusWaiting");
  }
}

const textOf = (m) => plain(state.lang === "ja" ? m.text_ja : m.text_en).trimEnd();

// Which rhythm table the song was converted with.
function tableLine(s) {
  if (!s.bytes) return null;
  const table = tableOf(s);
  const text = !table ? t("tableDefault") : table.kind === "chosen" ? t("tableChosen", { name: table.name })
    : t("tableFolder", { name: table.name });
  return el("p", { class: "table", "data-table": table ? table.kind : "default", text });
}

function messagesCell(s) {
  const td = el("td", { class: "messages" });
  td.append(tableLine(s) || "");
  if (s.refused) {
    td.append(el("ul", {}, el("li", { class: "m-error", "data-id": s.refused.key, text: t(s.refused.key, s.refused.vars) })));
    return td;
  }
  const info = s.result && s.result.info;
  if (!info) {
    if (s.result && s.result.crash) td.append(el("p", { class: "m-error", text: s.result.crash }));
    return td;
  }
  // Warnings, errors and notices as a list; everything as the console shows it.
  const list = el("ul");
  for (const m of info.messages) {
    if (m.kind === "progress" || m.kind === "key_wait") continue;
    list.append(el("li", { class: "m-" + m.kind, "data-id": m.id, text: textOf(m) }));
  }
  if (info.out_of_memory) list.append(el("li", { class: "m-error", text: t("outOfMemory") }));
  if (list.childElementCount) td.append(list);
  if (info.omitted > 0) td.append(el("p", { class: "omitted", text: t("omitted", { n: info.omitted }) }));
  // The log is written when it is first opened: a thousand rows stay light.
  const pre = el("pre", { class: "log" });
  const details = el("details", {}, el("summary", { text: t("log") }), pre);
  details.addEventListener("toggle", () => {
    if (!details.open || pre.textContent) return;
    const log = info.messages.filter((m) => m.kind !== "key_wait").map((m) => plain(state.lang === "ja" ? m.text_ja : m.text_en)).join("");
    pre.textContent = log.replace(/[ \t]+$/gm, "").replace(/\n+$/, "");
  });
  td.append(details);
  return td;
}

function textCell(s) {
  const td = el("td", { class: "song-text" });
  const info = s.result && s.result.info;
  if (!info) return td;
  if (info.title) td.append(el("p", { class: "song-title", text: info.title.replace(/\s+$/, "") }));
  const comment = info.comment.split("\n").map((l) => l.replace(/\s+$/, "")).join("\n").replace(/\n+$/, "");
  if (comment) td.append(el("p", { class: "song-comment", text: comment }));
  return td;
}

// Saves bytes under a name through a link of their own.
function save(url, name) {
  const a = el("a", { href: url, download: name });
  document.body.append(a);
  a.click();
  a.remove();
}

// A download link whose blob URL is made when the link is first reached
// (pointer, focus): making a thousand of them at once takes seconds. A click
// saves through a link made then, since the browser may have taken the
// link's target before its URL was set.
function link(s, bytes, name, type, cls) {
  const a = el("a", { href: "#", download: baseName(name), class: cls, text: baseName(name) });
  const ready = () => {
    if (a.dataset.url) return;
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    s.urls.push(url);
    a.dataset.url = url;
    a.href = url;
  };
  for (const e of ["pointerenter", "focus", "touchstart", "contextmenu"]) a.addEventListener(e, ready);
  a.addEventListener("click", (e) => {
    e.preventDefault();
    ready();
    save(a.dataset.url, a.download);
  });
  return a;
}

function filesCell(s) {
  const td = el("td", { class: "files" });
  const r = s.result;
  if (!r || s.status === "failed") return td;
  if (r.rcp && r.rcp.length) td.append(link(s, r.rcp, s.out + ".RCP", "application/octet-stream", "rcp"));
  if (r.midi && r.midi.length) {
    td.append(link(s, r.midi, s.out + ".MID", "audio/midi", "mid"));
    td.append(playerControls(s));
  }
  return td;
}

// The song's path, allowed to break after each folder.
function pathCell(p) {
  const th = el("th", { scope: "row", class: "name" });
  shown(p).split("/").forEach((part, k, all) => {
    th.append(part + (k + 1 < all.length ? "/" : ""));
    if (k + 1 < all.length) th.append(el("wbr"));
  });
  return th;
}

function renderRow(s) {
  for (const u of s.urls) URL.revokeObjectURL(u);
  s.urls = [];
  const status = el("td", { class: "status" }, el("span", { class: "badge " + s.status, text: statusText(s) }));
  if (s.result) status.append(el("span", { class: "ms", text: t("msTaken", { ms: s.result.ms.toFixed(1) }) }));
  const row = el("tr", { "data-path": s.path, "data-id": String(s.id), "data-status": s.status,
    "data-conversions": String(s.conversions) },
    pathCell(s.path), status, textCell(s), messagesCell(s), filesCell(s));
  if (s.row) s.row.replaceWith(row);
  else $("rows").append(row);
  s.row = row;
}

function removeRow(s) {
  if (state.playing === s) stopPlaying();
  for (const u of s.urls) URL.revokeObjectURL(u);
  if (s.row) s.row.remove();
  state.songs.delete(s.path);
  state.byId.delete(s.id);
  if (state.pending.delete(s.id)) --state.total;
}

// --- listening ------------------------------------------------------------

// The synthesizer: player.js, which loads the rest, on the first press of play.
let playerLoad = null;
function loadPlayer() {
  if (!playerLoad) {
    playerLoad = new Promise((resolve, reject) => {
      const script = el("script", { src: "player.js" });
      script.onload = resolve;
      script.onerror = () => reject(new Error("player.js could not be loaded"));
      document.head.append(script);
    }).then(() => self.SQRP_PLAYER.start(state.audio)).then(() => self.SQRP_PLAYER);
    playerLoad.catch(() => { playerLoad = null; });
  }
  return playerLoad;
}

const clock = (seconds) => {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
};

// The play/stop button of a row with a MIDI file, and while it plays the
// position and the time.
function playerControls(s) {
  const playing = state.playing === s;
  const button = el("button", { type: "button", class: "play", "aria-label": t(playing ? "stop" : "play"),
    title: t(playing ? "stop" : "play"), text: playing ? "■" : "▶" });
  button.addEventListener("click", () => (state.playing === s ? stopPlaying() : play(s)));
  const box = el("div", { class: "player" }, button);
  if (playing) {
    const id = `position-${s.id}`;
    box.append(el("label", { for: id, class: "sr-only", text: t("position") }),
      el("progress", { id, class: "position", max: "1", value: "0" }),
      el("span", { class: "time", text: state.playerText || "" }));
  }
  return box;
}

function showPosition(s, text, fraction) {
  state.playerText = text;
  if (!s.row) return;
  const time = s.row.querySelector(".player .time");
  if (time) time.textContent = text;
  const bar = s.row.querySelector("progress.position");
  if (bar && fraction !== undefined) bar.value = fraction;
}

async function play(s) {
  if (state.playing) await stopPlaying();
  // Made in the press itself, so that the browser lets it sound.
  if (!state.audio) state.audio = new AudioContext();
  state.audio.resume();
  state.playing = s;
  state.playerText = t("playerLoading");
  document.body.dataset.player = "loading";
  const button = s.row && s.row.querySelector("button.play");
  renderRow(s);
  if (button && document.activeElement === button) s.row.querySelector("button.play").focus();
  try {
    const player = await loadPlayer();
    if (state.playing !== s) return;
    await player.play(s.result.midi);
    if (state.playing !== s) return;
    document.body.dataset.player = "playing";
    const serial = ++state.playSerial;
    const follow = async () => {
      if (state.playing !== s || state.playSerial !== serial) return;
      const p = await player.position();
      if (state.playing !== s || state.playSerial !== serial) return;
      showPosition(s, `${clock(p.seconds)} / ${clock(p.totalSeconds)}`, p.total ? p.tick / p.total : 0);
      if (!p.playing && p.tick > 0) stopPlaying();
      else state.follow = setTimeout(follow, 200);
    };
    follow();
  } catch (e) {
    console.error(e);
    await stopPlaying();
    document.body.dataset.player = "failed";
    showPosition(s, "");
    setProgressText(t("playerFailed", { why: String(e.message || e) }));
  }
}

async function stopPlaying() {
  const s = state.playing;
  state.playing = null;
  ++state.playSerial;
  clearTimeout(state.follow);
  document.body.dataset.player = "stopped";
  if (s && state.byId.get(s.id) === s) {
    const focused = s.row && document.activeElement === s.row.querySelector("button.play");
    renderRow(s);
    if (focused) s.row.querySelector("button.play").focus();
  }
  if (self.SQRP_PLAYER && playerLoad) await self.SQRP_PLAYER.stop();
}

// --- download all ---------------------------------------------------------

// The songs in the order of their rows.
const songsInOrder = () => [...$("rows").children].map((tr) => state.byId.get(Number(tr.dataset.id))).filter((s) => s);

function summary() {
  const lines = [t("summaryTitle", { version: state.version }), t("summaryCounts", counts()), ""];
  for (const s of songsInOrder()) {
    lines.push(`${s.path}: ${statusText(s)}`);
    const table = s.bytes && tableOf(s);
    if (table) lines.push("  " + tableLine(s).textContent);
    if (s.refused) lines.push("  " + t(s.refused.key, s.refused.vars));
    const info = s.result && s.result.info;
    if (!info) continue;
    for (const m of info.messages)
      if (m.kind === "warning" || m.kind === "error" || m.kind === "notice") lines.push("  " + textOf(m));
  }
  return lines.join("\n") + "\n";
}

function downloadAll() {
  const files = {};
  for (const s of songsInOrder()) {
    const r = s.result;
    if (!r || s.status === "failed") continue;
    if (r.rcp && r.rcp.length) files[s.out + ".RCP"] = r.rcp;
    if (r.midi && r.midi.length) files[s.out + ".MID"] = r.midi;
  }
  files["summary.txt"] = new TextEncoder().encode(summary());
  const zip = fflate.zipSync(files, { level: 6 });
  const url = URL.createObjectURL(new Blob([zip], { type: "application/zip" }));
  save(url, "sqrp-output.zip");
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// --- tables ---------------------------------------------------------------

function renderSkipped() {
  $("skipped").textContent = state.skipped ? t("skipped", { n: state.skipped }) : "";
  $("notices").replaceChildren(...state.notices.map((n) => el("li", { class: "m-warning", text: t(n.key, n.vars) })));
}

function renderRhythm() {
  $("rhythm-state").textContent = state.rhythm ? t("rhythmChosen", { name: state.rhythm.name }) : t("rhythmDefault");
  $("rhythm-clear").disabled = !state.rhythm;
}

function trackSelect(id, value, label) {
  const sel = el("select", { id });
  for (let k = 1; k <= 8; ++k) {
    const o = el("option", { value: String(k), text: String(k) });
    if (k === value) o.selected = true;
    sel.append(o);
  }
  return [el("label", { for: id, text: label }), sel];
}

function renderPrograms() {
  const list = $("program-list");
  list.replaceChildren();
  for (const p of state.programs) {
    const fileId = `program-file-${p.key}`;
    const file = el("input", { type: "file", id: fileId });
    file.addEventListener("change", async () => {
      const f = file.files[0];
      p.name = f ? f.name : "";
      p.bytes = f ? new Uint8Array(await f.arrayBuffer()) : null;
    });
    const [fromLabel, from] = trackSelect(`program-from-${p.key}`, p.from, t("programFrom"));
    const [toLabel, to] = trackSelect(`program-to-${p.key}`, p.to, t("programTo"));
    from.addEventListener("change", () => { p.from = Number(from.value); });
    to.addEventListener("change", () => { p.to = Number(to.value); });
    const remove = el("button", { type: "button", text: t("programRemove") });
    remove.addEventListener("click", () => {
      state.programs = state.programs.filter((x) => x !== p);
      renderPrograms();
      $("program-add").focus();
    });
    const chosen = p.name ? el("span", { class: "chosen", text: p.name }) : null;
    list.append(el("li", { class: "program" },
      el("span", { class: "pick" }, el("label", { for: fileId, text: t("programFile") }), file, chosen),
      el("span", { class: "range" }, fromLabel, from, toLabel, to), remove));
  }
  $("program-none").hidden = state.programs.length > 0;
}

// --- language ---------------------------------------------------------------

function applyLanguage() {
  document.documentElement.lang = state.lang;
  $("lang").value = state.lang;
  for (const n of document.querySelectorAll("[data-t]")) n.textContent = t(n.dataset.t);
  document.title = t("title");
  renderSkipped();
  renderRhythm();
  renderPrograms();
  for (const s of state.songs.values()) renderRow(s);
  updateProgress();
}

// --- wiring ---------------------------------------------------------------

function init() {
  $("lang").addEventListener("change", () => {
    state.lang = $("lang").value;
    applyLanguage();
  });
  $("song-files").addEventListener("change", (e) => {
    addSongs([...e.target.files].map((file) => ({ path: file.name, file })), true);
    e.target.value = "";
  });
  $("song-folder").addEventListener("change", (e) => {
    const files = [...e.target.files].map((file) => ({ path: file.webkitRelativePath || file.name, file }));
    files.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
    addSongs(files, false);
    e.target.value = "";
  });
  $("rhythm-file").addEventListener("change", async (e) => {
    const f = e.target.files[0];
    state.rhythm = f ? { name: f.name, bytes: new Uint8Array(await f.arrayBuffer()) } : null;
    renderRhythm();
    tablesChanged();
  });
  $("rhythm-clear").addEventListener("click", () => {
    state.rhythm = null;
    $("rhythm-file").value = "";
    renderRhythm();
    tablesChanged();
    $("rhythm-file").focus();
  });
  $("program-add").addEventListener("click", () => {
    const key = state.nextId++;
    state.programs.push({ key, name: "", bytes: null, from: 1, to: 8 });
    renderPrograms();
    $(`program-file-${key}`).focus();
  });
  $("convert-again").addEventListener("click", () => convert([...state.songs.values()]));
  $("clear").addEventListener("click", () => {
    for (const s of [...state.songs.values()]) removeRow(s);
    state.total = 0;
    state.skipped = 0;
    state.notices = [];
    renderSkipped();
    updateProgress();
  });
  $("download-all").addEventListener("click", downloadAll);
  const zone = $("drop-zone");
  zone.addEventListener("dragover", (e) => {
    e.preventDefault();
    zone.classList.add("over");
  });
  zone.addEventListener("dragleave", () => zone.classList.remove("over"));
  zone.addEventListener("drop", dropped);
  // A drop beside the zone must not open the file in place of the page.
  window.addEventListener("dragover", (e) => e.preventDefault());
  window.addEventListener("drop", (e) => { if (!zone.contains(e.target)) e.preventDefault(); });
  setBusy();
  applyLanguage();
  startWorker();
}

init();
