// The songs a choice or a drop holds: loose songs, the tables of their
// folders, and the songs of disk images (read in worker.js); their names and
// the names of their outputs. Loaded before app.js, whose state it fills.
"use strict";

// Nothing near this size is a song or a floppy disk image: such a file is
// refused before it is read.
const SIZE_LIMIT = 16 * 1024 * 1024;

// --- names --------------------------------------------------------------

const isSeq = (name) => /\.seq$/i.test(name);
const isRcpFamily = (name) => /\.(rcp|r36|g36)$/i.test(name);
// The names RCM gives its control files (MT-32 and GS setups): chosen with
// songs, such a file serves them and is no song itself.
const isControlName = (name) => /\.(cm6|gsd)$/i.test(name);
// Control files are a few KiB (CM6 22 KiB, GSD 3 KiB): a file of the song's
// folder larger than this is never one, as on the command line.
const CONTROL_FILE_LIMIT = 1024 * 1024;
const isFolderTable = (path) => baseName(path).toLowerCase() === "rhythm.tbl";
const folderOf = (path) => path.slice(0, path.lastIndexOf("/") + 1);
const extensionOf = (name) => {
  const base = baseName(name);
  const dot = base.lastIndexOf(".");
  return dot >= 0 ? base.slice(dot + 1).toLowerCase() : null;
};
const isImage = (name) => state.imageExtensions.includes(extensionOf(name));
const isHardDisk = (name) => state.hardDiskExtensions.includes(extensionOf(name));
// The kind of song a file is by its name, null for none: a .SEQ song is
// converted, an RCP-family song (.RCP, .R36, .G36) played into a MIDI file.
const songKind = (path) => (isSeq(path) ? "seq" : isRcpFamily(path) ? "rcp" : null);
const sameAscii = (a, b) => a.toLowerCase() === b.toLowerCase();
// An RCP that the .SEQ song of the same name beside it writes is that
// song's output, as in a batch: not a song of its own.
const isOutputOf = (rcp, seqPaths) => /\.rcp$/i.test(rcp) &&
  seqPaths.some((seq) => folderOf(seq) === folderOf(rcp) && sameAscii(outputName(seq, ".RCP"), rcp));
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

// --- songs in -------------------------------------------------------------

// A new song of the list (a row that replaces one of the same path).
function newSong(path, out, bytes, extra = {}) {
  const old = state.songs.get(path);
  if (old) removeRow(old);
  const s = { id: state.nextId++, path, out, kind: songKind(path) || "seq", bytes, controls: null, own: null, used: null, status: "waiting",
    result: null, conversions: 0, urls: [], row: null, refused: null, ...extra };
  if (s.refused) s.status = "failed";
  state.songs.set(path, s);
  state.byId.set(s.id, s);
  return s;
}

// files: [{path, file}], in path order. `explicit`: chosen one by one, so
// taken as songs whatever their names. A folder's rhythm.tbl (any case)
// serves the songs beside it; a disk image's songs become rows of their own.
// `at`: the time of the choice's or the drop's event.
async function addSongs(files, explicit, at = performance.now()) {
  const started = performance.now();
  state.choiceAt = at;
  if (!busy()) state.total = 0;
  ++state.reading;
  setBusy();
  try {
    await readSongs(files, explicit, started);
  } finally {
    --state.reading;
    setBusy();
    updateProgress();
    scheduleRows();  // the rows held while the files were read
    if (!busy()) shownAfterChoice();
  }
}

// Songs read and handed to the worker in groups of this many, in order, so
// that it converts the first while the browser still reads the others.
const SONGS_AT_ONCE = 25;

// A song's bytes ({bytes}), or {tooLarge: its size} for a file over the
// limit, left unread past its first piece, or {error}. Read as a stream so
// that a small file's size is never asked for: in Chromium, the size of a
// chosen file costs a round trip to the browser of its own (a fifth of a
// millisecond, as long as converting a small song). Past the first piece
// the file is no small song, and its size is asked.
async function readSong(file) {
  try {
    const reader = file.stream().getReader();
    const parts = [];
    let size = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if ((parts.length === 1 && file.size > SIZE_LIMIT) || size + value.length > SIZE_LIMIT) {
        reader.cancel();
        return { tooLarge: file.size };
      }
      parts.push(value);
      size += value.length;
    }
    if (parts.length === 1) return { bytes: parts[0] };
    const bytes = new Uint8Array(size);
    let at = 0;
    for (const p of parts) {
      bytes.set(p, at);
      at += p.length;
    }
    return { bytes };
  } catch (e) {
    return { error: String(e.message || e) };
  }
}

async function readSongs(files, explicit, started) {
  await readyPromise;
  state.notices = [];
  const tables = new Map();  // folder -> {path, bytes}
  const songs = [], images = [];
  const others = new Map();  // folder -> the files that may be control files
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
    else if (songKind(f.path) || (explicit && !isControlName(f.path))) {
      songs.push(f);
      // Chosen one by one beside an RCP-family song, it may be its control file.
      if (!songKind(f.path)) {
        if (!others.has(folderOf(f.path))) others.set(folderOf(f.path), []);
        others.get(folderOf(f.path)).push(f);
      }
    } else {
      ++skipped;
      if (!others.has(folderOf(f.path))) others.set(folderOf(f.path), []);
      others.get(folderOf(f.path)).push(f);
    }
  }
  // The RCPs that are outputs of the songs beside them are not played.
  const seqPaths = songs.filter((f) => isSeq(f.path)).map((f) => f.path);
  const outputs = songs.filter((f) => isOutputOf(f.path, seqPaths));
  songs.splice(0, songs.length, ...songs.filter((f) => !outputs.includes(f)));
  state.rcpOutputs = outputs.length;
  // Every song's read is started at once (the browser reads them side by side).
  const contents = songs.map((f) => readSong(f.file));
  // A table is text read from its start: a huge one is read up to the limit.
  const tableBytes = await Promise.all([...tables.values()].map((f) => f.file.slice(0, SIZE_LIMIT).arrayBuffer()));
  [...tables.keys()].forEach((folder, k) => {
    const f = tables.get(folder);
    tables.set(folder, { path: f.path, bytes: new Uint8Array(tableBytes[k]) });
  });
  // The files beside RCP-family songs, read once a folder, for the control
  // files the songs name. (Their sizes are asked only here: in Chromium each
  // is a round trip to the browser, see readSong.)
  const controls = new Map();
  for (const f of songs) {
    const folder = folderOf(f.path);
    if (songKind(f.path) !== "rcp" || controls.has(folder)) continue;
    const files = (others.get(folder) || []).filter((x) => x.file.size <= CONTROL_FILE_LIMIT);
    const bytes = await Promise.all(files.map((x) => x.file.arrayBuffer()));
    controls.set(folder, files.map((x, k) => ({ name: baseName(x.path), bytes: new Uint8Array(bytes[k]) })));
  }
  const added = [];
  for (const { path } of songs) {
    const s = newSong(path, outputName(path, ""), null);
    s.own = tables.get(folderOf(path)) || null;
    if (s.kind === "rcp") s.controls = controls.get(folderOf(path)) || [];
    added.push(s);
  }
  state.skipped = skipped;
  // The rows are drawn as the results come (see drawFresh); the view moves
  // to the results now, and again once the first rows are there.
  for (const s of added) state.fresh.add(s);
  state.scrollPending = true;
  scheduleRows();
  renderSkipped();
  updateProgress();
  showResults();
  // Then the songs go to the worker as they are read, a group at a time.
  for (let k = 0; k < added.length; k += SONGS_AT_ONCE) {
    const group = added.slice(k, k + SONGS_AT_ONCE);
    const bytes = await Promise.all(contents.slice(k, k + SONGS_AT_ONCE));
    const ready = [];
    group.forEach((s, j) => {
      if (state.byId.get(s.id) !== s) return;  // removed meanwhile
      const b = bytes[j];
      if (b.bytes) {
        s.bytes = b.bytes;
        ready.push(s);
      } else {
        s.refused = b.tooLarge !== undefined ? { key: "tooLarge", vars: { name: s.path, size: b.tooLarge } }
          : { key: "unreadable", vars: { name: s.path, why: b.error } };
        s.status = "failed";
        renderRow(s);
      }
    });
    convert(ready, true);
  }
  document.body.dataset.readMs = (performance.now() - started).toFixed(0);
  // An image's rows go in among the others by path: those are drawn first.
  if (images.length) drawFresh(true);
  for (const f of images) await addImage(f);
  state.skipped = skipped + state.imageOthers;
  state.imageOthers = 0;
  renderSkipped();
}

// A disk image: its songs, as IMAGE::PATH rows written to IMAGE/PATH (the
// image's name up to its first dot), in path order among the other rows.
async function addImage({ path, file }) {
  for (const s of [...state.songs.values()]) if (s.path.startsWith(path + "::") || s.path === path) removeRow(s);
  // A hard disk is read in pieces by the worker, whatever its size; a floppy whole.
  const hard = isHardDisk(path);
  if (!hard && file.size > SIZE_LIMIT) {
    renderRow(newSong(path, "", null, { refused: { key: "imageTooLarge", vars: { name: path, size: file.size } } }));
    updateProgress();
    return;
  }
  const bytes = hard ? null : await file.arrayBuffer();
  const id = state.nextId++;
  const reply = await new Promise((resolve) => {
    state.images.set(id, { resolve });
    if (hard) state.worker.postMessage({ type: "image", id, name: path, file });
    else state.worker.postMessage({ type: "image", id, name: path, bytes }, [bytes]);
  });
  state.images.delete(id);
  // How much of the image the worker read (a hard disk's pieces), for the tests.
  document.body.dataset.imageBytesRead = String(reply.bytesRead);
  if (reply.error !== null) {
    renderRow(newSong(path, "", null, { refused: { key: "imageUnreadable", vars: { name: path, why: reply.error } } }));
    updateProgress();
    return;
  }
  state.imageOthers += reply.others;
  // The RCPs of the image that are outputs of its songs are not played.
  const seqPaths = reply.songs.filter((x) => isSeq(x.path)).map((x) => x.path);
  const outputs = reply.songs.filter((x) => isOutputOf(x.path, seqPaths));
  state.rcpOutputs += outputs.length;
  reply.songs = reply.songs.filter((x) => !outputs.includes(x));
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
      song.bytes ? new Uint8Array(song.bytes) : null, { refused, kind: songKind(inner) || "seq",
        controls: (song.controls || []).map((c) => ({ name: c.name, bytes: new Uint8Array(c.bytes) })) });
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
  const at = e.timeStamp;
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
  addSongs(out, false, at);
}
