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
  hardDiskExtensions: [], // those of hard disks, read in pieces
  programs: [],          // [{key, name, bytes, from, to}]
  songs: new Map(),      // path -> song (see addSongs)
  byId: new Map(),       // id -> song
  dirty: new Set(),       // songs whose rows wait to be shown again
  frame: 0,              // the animation frame that shows them
  inFrame: false,        // in that frame's callback
  fresh: new Set(),      // songs of the last choice whose rows are not drawn yet, in order
  hold: 0,               // the timer that draws them all, results or not
  scrollPending: false,  // the view moves to the results when the choice's first rows are drawn
  choiceAt: 0,           // when the last choice or drop was made (its event's time)
  started: 0,
  skipped: 0,            // files of the last choice that were not songs
  rcpOutputs: 0,         // RCP files of the last choice that are outputs of its songs
  nextId: 1,
  batch: 0,
  pending: new Map(),    // id -> the batch whose result for it is awaited
  total: 0,              // songs of the conversions in progress
  worker: null,
  ready: false,
  images: new Map(),     // id -> {path, out, resolve} of a disk image being read
  zipUrls: new Set(),    // object URLs of zips made, until revoked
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


function t(key, vars = {}) {
  const s = TEXTS[state.lang][key] ?? TEXTS.en[key] ?? key;
  return s.replace(/\{(\w+)\}/g, (_, k) => String(vars[k] ?? ""));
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
    for (let k = lo; k <= hi; ++k) tables[k - 1] = p.bytes;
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
      state.hardDiskExtensions = m.hardDiskExtensions;
      state.defaultTable = new Uint8Array(m.defaultTable);
      $("song-files").accept = [".seq", ".rcp", ".r36", ".g36", ".cm6", ".gsd", ...m.imageExtensions.map((x) => "." + x)].join(",");
      document.body.dataset.ready = "true";
      setProgressText(t("progressIdle"));
      whenReady();
      // Once the converter has loaded, all the first load is in the HTTP cache.
      if (!document.body.dataset.offline) keepOffline();
    } else if (m.type === "image") {
      imageRead(m);
    } else if (m.type === "results") {
      for (const r of m.results) received(r);
    } else if (m.type === "done") {
      document.body.dataset.workerMs = (performance.now() - state.started).toFixed(0);
      // The last results are shown at once, not at the next frame.
      if (state.frame) {
        cancelAnimationFrame(state.frame);
        flushRows();
      }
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
  if (s.kind === "rcp") return null;  // an RCP-family song has no rhythm table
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

// After a table changed (the rhythm table, a program table or its tracks):
// the songs whose tables now have other bytes convert again; the others
// only say which rhythm table is in use.
function tablesChanged() {
  const again = [];
  const programs = programTables();
  for (const s of state.songs.values()) {
    if (!s.bytes) continue;
    if (s.kind === "rcp") {
      renderRow(s);
      continue;
    }
    const table = tableOf(s);
    const same = sameBytes(table ? table.bytes : state.defaultTable, s.used) && s.usedPrograms &&
      programs.every((p, k) => sameBytes(p, s.usedPrograms[k]));
    if (!same) again.push(s);
    else renderRow(s);
  }
  convert(again);
}

// `drawn`: the songs' rows already show them waiting (a new choice).
function convert(songs, drawn = false) {
  songs = songs.filter((s) => s.bytes);
  if (!state.ready || songs.length === 0) return;
  ++state.batch;
  // The progress counts from the first song of a choice (sent in groups) or
  // of a conversion started when nothing else was under way.
  if (!busy()) state.total = 0;
  if (state.total === 0) state.started = performance.now();
  // Each table goes once to the worker; a job names it by its place.
  const tables = [], place = new Map();
  const jobs = [];
  // The page keeps its copies; the worker is handed fresh ones, moved (not copied) to it.
  const moved = [];
  const give = (bytes) => {
    const b = bytes.slice().buffer;
    moved.push(b);
    return b;
  };
  const programs = programTables();
  for (const s of songs) {
    if (!state.pending.has(s.id)) ++state.total;
    state.pending.set(s.id, state.batch);
    if (state.playing === s) stopPlaying();
    s.status = "waiting";
    const table = tableOf(s);
    s.used = table ? table.bytes : state.defaultTable;
    s.usedPrograms = programs;
    let k = -1;
    if (table) {
      if (!place.has(table.bytes)) {
        place.set(table.bytes, tables.length);
        tables.push(give(table.bytes));
      }
      k = place.get(table.bytes);
    }
    jobs.push({ id: s.id, kind: s.kind, name: s.path, bytes: give(s.bytes), table: k,
      controls: s.kind === "rcp" ? s.controls.map((c) => ({ name: c.name, bytes: give(c.bytes) })) : null });
    if (!drawn) renderRow(s);
  }
  setBusy();
  updateProgress();
  state.worker.postMessage({
    type: "convert",
    batch: state.batch,
    jobs,
    tables,
    programs: programs.map((p) => (p ? give(p) : null)),
    options: options(),
  }, moved);
}

function received(m) {
  const s = state.byId.get(m.id);
  // A result of a song converted again since, or removed, is dropped.
  if (!s || state.pending.get(m.id) !== m.batch) return;
  state.pending.delete(m.id);
  s.result = m;
  ++s.conversions;
  s.status = m.status !== 0 ? "failed" : m.warnings > 0 ? "warnings" : "converted";
  // Results come faster than rows can be drawn one by one: those of a frame
  // are drawn together.
  state.dirty.add(s);
  scheduleRows();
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
  if (!busy()) shownAfterChoice();
}

// For the benchmark: the time from the last choice to its last row drawn,
// taken in a task after the frame that draws it (the frame under way when
// called from an animation frame's callback, else the next).
function shownAfterChoice() {
  const at = state.choiceAt;
  const note = () => setTimeout(() => {
    if (at !== state.choiceAt || busy()) return;
    document.body.dataset.choiceMs = (performance.now() - at).toFixed(0);
    // The choice's time on the clock of the machine, for the benchmark's other clock.
    document.body.dataset.choiceEpochMs = (performance.timeOrigin + at).toFixed(1);
  }, 0);
  if (state.inFrame) note();
  else requestAnimationFrame(note);
}

// Busy while files are read, songs convert or their rows wait to be drawn
// (the tests wait on it).
const busy = () => state.pending.size > 0 || state.reading > 0 || state.fresh.size > 0;
function setBusy() {
  document.body.dataset.busy = String(busy());
}

function updateProgress() {
  const bar = $("progress");
  bar.max = Math.max(state.total, 1);
  const working = busy();
  bar.value = state.total - state.pending.size;
  if (state.pending.size > 0) setProgressText(t("progressRun", { done: state.total - state.pending.size, total: state.total }));
  else if (working) setProgressText(t("progressReading"));
  else if (state.songs.size > 0) setProgressText(t("progressDone", counts()));
  else setProgressText(state.ready ? t("progressIdle") : t("progressLoading"));
  const any = state.songs.size > 0;
  $("download-all").disabled = !any || working;
  $("convert-again").disabled = !any || working;
  $("clear").disabled = !any || working;
  $("results").hidden = !any;
  $("no-songs").hidden = any;
  // The same words beside the songs' controls, where the eye is after a choice.
  $("songs-summary").textContent = any ? $("progress-text").textContent : "";
  $("songs-summary-link").hidden = !any;
}

function setProgressText(text) {
  $("progress-text").textContent = text;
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
  const started = performance.now();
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
  // How long making the zip took (the benchmark reads it).
  document.body.dataset.zipMs = (performance.now() - started).toFixed(0);
  save(url, "sqrp-output.zip");
  // Kept a minute for the download to start, or until the list is cleared.
  state.zipUrls.add(url);
  setTimeout(() => { if (state.zipUrls.delete(url)) URL.revokeObjectURL(url); }, 60000);
}

// --- tables ---------------------------------------------------------------

function renderSkipped() {
  $("skipped").textContent = [state.skipped ? t("skipped", { n: state.skipped }) : "",
    state.rcpOutputs ? t("rcpOutputs", { n: state.rcpOutputs }) : ""].filter((x) => x).join(" ");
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
      tablesChanged();
    });
    const [fromLabel, from] = trackSelect(`program-from-${p.key}`, p.from, t("programFrom"));
    const [toLabel, to] = trackSelect(`program-to-${p.key}`, p.to, t("programTo"));
    from.addEventListener("change", () => { p.from = Number(from.value); tablesChanged(); });
    to.addEventListener("change", () => { p.to = Number(to.value); tablesChanged(); });
    const remove = el("button", { type: "button", text: t("programRemove") });
    remove.addEventListener("click", () => {
      state.programs = state.programs.filter((x) => x !== p);
      renderPrograms();
      $("program-add").focus();
      tablesChanged();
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
    addSongs([...e.target.files].map((file) => ({ path: file.name, file })), true, e.timeStamp);
    e.target.value = "";
  });
  $("song-folder").addEventListener("change", (e) => {
    const files = [...e.target.files].map((file) => ({ path: file.webkitRelativePath || file.name, file }));
    files.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
    addSongs(files, false, e.timeStamp);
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
    state.dirty.clear();
    for (const u of state.zipUrls) URL.revokeObjectURL(u);
    state.zipUrls.clear();
    // The worker's memory only grows: a fresh worker gives it back. Clearing
    // waits for the worker to be idle, so nothing is lost with it.
    if (state.worker && state.ready) {
      state.worker.terminate();
      startWorker();
    }
    state.total = 0;
    state.skipped = 0;
    state.rcpOutputs = 0;
    state.notices = [];
    renderSkipped();
    updateProgress();
  });
  $("download-all").addEventListener("click", downloadAll);
  wireRows();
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

// The service worker keeps a copy of the page for use without a network.
// data-offline: "ready" once the copy is stored, "none" where the browser
// keeps none (a page opened from disk, or no service workers).
function keepOffline() {
  const none = () => { document.body.dataset.offline = "none"; };
  if (!("serviceWorker" in navigator) || location.protocol === "file:") return none();
  navigator.serviceWorker.register("sw.js").then(() => navigator.serviceWorker.ready)
    .then(() => { document.body.dataset.offline = "ready"; }, none);
}

init();
