// The rows of the results: one a song, with its status, title, messages,
// files and player; drawn a frame at a time, and each new one once, with
// its result. Loaded before app.js, whose state they show.
"use strict";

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

// Pieces drawn alike in many rows, made once (for each language) and cloned
// after: a clone costs a fraction of making its elements one by one.
const pieces = new Map();
function piece(key, make) {
  const k = `${state.lang}:${key}`;
  if (!pieces.has(k)) pieces.set(k, make());
  return pieces.get(k).cloneNode(true);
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
  if (s.kind === "rcp") {
    const used = s.result && s.result.info && s.result.info.controls;
    return el("p", { class: "table", "data-table": "none",
      text: used && used.length ? t("rcpControls", { names: used.join(", ") }) : t("rcpNoControls") });
  }
  const table = tableOf(s);
  const text = !table ? t("tableDefault") : table.kind === "chosen" ? t("tableChosen", { name: table.name })
    : t("tableFolder", { name: table.name });
  return el("p", { class: "table", "data-table": table ? table.kind : "default", text });
}

function fillMessages(td, s) {
  const line = tableLine(s);
  if (line) td.append(line);
  if (s.refused) {
    td.append(el("ul", {}, el("li", { class: "m-error", "data-id": s.refused.key, text: t(s.refused.key, s.refused.vars) })));
    return;
  }
  const info = s.result && s.result.info;
  if (!info) {
    if (s.result && s.result.crash) td.append(el("p", { class: "m-error", text: s.result.crash }));
    return;
  }
  // Warnings, errors and notices as a list; everything as the console shows it.
  const list = el("ul");
  for (const m of info.messages) {
    list.append(el("li", { class: "m-" + m.kind, "data-id": m.id, text: textOf(m) }));
  }
  if (info.out_of_memory) list.append(el("li", { class: "m-error", text: t("outOfMemory") }));
  if (list.childElementCount) td.append(list);
  if (info.omitted > 0) td.append(el("p", { class: "omitted", text: t("omitted", { n: info.omitted }) }));
  // The log is written when it is first opened (see wireRows): a thousand
  // rows stay light.
  td.append(piece("log", () => el("details", { class: "full-log" }, el("summary", { text: t("log") }), el("pre", { class: "log" }))));
}

function fillText(td, s) {
  const info = s.result && s.result.info;
  if (!info) return;
  if (info.title) td.append(el("p", { class: "song-title", text: info.title.replace(/\s+$/, "") }));
  const comment = info.comment.split("\n").map((l) => l.replace(/\s+$/, "")).join("\n").replace(/\n+$/, "");
  if (comment) td.append(el("p", { class: "song-comment", text: comment }));
}

// Saves bytes under a name through a link of their own.
function save(url, name) {
  const a = el("a", { href: url, download: name });
  document.body.append(a);
  a.click();
  a.remove();
}

// A download link: its blob URL is made when it is first reached (pointer,
// focus; see wireRows), since making a thousand of them at once takes
// seconds.
const link = (name, cls) => el("a", { href: "#", download: baseName(name), class: cls, text: baseName(name) });

function fillFiles(td, s) {
  const r = s.result;
  if (!r || s.status === "failed") return;
  if (r.rcp && r.rcp.length) td.append(link(s.out + ".RCP", "rcp"));
  if (r.midi && r.midi.length) {
    td.append(link(s.out + ".MID", "mid"));
    td.append(playerControls(s));
  }
}

// The song of an element of its row.
const songOf = (n) => state.byId.get(Number(n.closest("tr").dataset.id));

// Gives a download link its blob URL.
function readyLink(a) {
  if (a.dataset.url) return;
  const s = songOf(a);
  if (!s || !s.result) return;
  const rcp = a.classList.contains("rcp");
  const url = URL.createObjectURL(new Blob([rcp ? s.result.rcp : s.result.midi],
    { type: rcp ? "application/octet-stream" : "audio/midi" }));
  s.urls.push(url);
  a.dataset.url = url;
  a.href = url;
}

// The rows' controls, handled once for all the rows rather than by each
// (thousands of listeners cost more than drawing the rows): the links get
// their URLs when reached, a click saves through a link made then (the
// browser may have taken the link's target before its URL was set), the
// play buttons, the log written when first opened.
function wireRows() {
  const rows = $("rows");
  const files = (e) => e.target.closest && e.target.closest("a.rcp, a.mid");
  for (const type of ["pointerover", "focusin", "touchstart", "contextmenu"]) {
    rows.addEventListener(type, (e) => {
      const a = files(e);
      if (a) readyLink(a);
    }, { passive: true });
  }
  rows.addEventListener("click", (e) => {
    const a = files(e);
    if (a) {
      e.preventDefault();
      readyLink(a);
      save(a.dataset.url, a.download);
      return;
    }
    const button = e.target.closest("button.play");
    const s = button && songOf(button);
    if (s) state.playing === s ? stopPlaying() : play(s);
  });
  // "toggle" does not bubble: it is caught on its way down.
  rows.addEventListener("toggle", (e) => {
    const details = e.target;
    if (!details.matches || !details.matches("details.full-log") || !details.open) return;
    const pre = details.querySelector("pre.log");
    const s = songOf(details);
    const info = s && s.result && s.result.info;
    if (!info || pre.textContent) return;
    const log = plain(state.lang === "ja" ? info.log_ja : info.log_en);
    pre.textContent = log.replace(/[ \t]+$/gm, "").replace(/\n+$/, "");
  }, true);
}

// The song's path, allowed to break after each folder and after a disk image's name.
function fillPath(th, p) {
  // Each piece ends with its "/" (or a disk image's "::").
  shown(p).split(/(?<=\/|::)/).forEach((part, k, all) => {
    th.append(part);
    if (k + 1 < all.length) th.append(el("wbr"));
  });
}

// The song's row, made anew; `s.row` is then it. The caller puts it in place.
function makeRow(s) {
  for (const u of s.urls) URL.revokeObjectURL(u);
  s.urls = [];
  // The rows are laid out as grids (style.css): the roles keep them a table
  // for assistive technology.
  const row = piece("row", () => el("tr", { role: "row" },
    el("th", { scope: "row", class: "name", role: "rowheader" }),
    el("td", { class: "status", role: "cell" }, el("span", { class: "badge" })),
    el("td", { class: "song-text", role: "cell" }),
    el("td", { class: "messages", role: "cell" }),
    el("td", { class: "files", role: "cell" })));
  Object.assign(row.dataset, { path: s.path, id: String(s.id), status: s.status, conversions: String(s.conversions) });
  const [th, status, text, messages, files] = row.children;
  fillPath(th, s.path);
  const badge = status.firstChild;
  badge.className = "badge " + s.status;
  badge.textContent = statusText(s);
  if (s.result) status.append(el("span", { class: "ms", text: t("msTaken", { ms: s.result.ms.toFixed(1) }) }));
  fillText(text, s);
  fillMessages(messages, s);
  fillFiles(files, s);
  const old = s.row;
  s.row = row;
  return old;
}

function renderRow(s) {
  // A new row not drawn yet is drawn in its place among the others.
  if (!s.row && state.fresh.has(s)) {
    scheduleRows();
    return;
  }
  const old = makeRow(s);
  if (old) old.replaceWith(s.row);
  else $("rows").append(s.row);
}

// New rows, drawn at the end of the list together (one insertion).
function appendRows(songs) {
  const rows = document.createDocumentFragment();
  for (const s of songs) {
    const old = makeRow(s);
    if (old) old.remove();
    rows.append(s.row);
  }
  $("rows").append(rows);
}

function removeRow(s) {
  if (state.playing === s) stopPlaying();
  for (const u of s.urls) URL.revokeObjectURL(u);
  if (s.row) s.row.remove();
  state.fresh.delete(s);
  state.songs.delete(s.path);
  state.byId.delete(s.id);
  if (state.pending.delete(s.id)) --state.total;
}

// --- drawing, a frame at a time ----------------------------------------------

function scheduleRows() {
  if (state.frame) return;
  state.frame = requestAnimationFrame(() => {
    state.inFrame = true;
    try {
      flushRows();
    } finally {
      state.inFrame = false;
    }
  });
}

function flushRows() {
  state.frame = 0;
  for (const s of state.dirty) if (state.byId.get(s.id) === s && s.row) renderRow(s);
  state.dirty.clear();
  drawFresh(false);
  updateProgress();
  if (state.pending.size === 0) finished();
}

// A new song's row waits this long for its result, so that a row is drawn
// once, with it, rather than waiting and again a few milliseconds later.
const HOLD_MS = 100;

// The rows of the choice's new songs, appended in order: those with their
// results (or refused), up to the first one still waiting; after HOLD_MS, or
// with `all`, every one. None while the choice's files are still being read
// (within HOLD_MS): each read needs the main thread, and drawing holds them up.
function drawFresh(all) {
  const late = all || performance.now() - state.choiceAt >= HOLD_MS;
  const rows = [];
  for (const s of late || state.reading === 0 ? state.fresh : []) {
    if (!late && s.status === "waiting") break;
    rows.push(s);
  }
  for (const s of rows) state.fresh.delete(s);
  if (rows.length) appendRows(rows);
  if (rows.length && state.scrollPending) {
    state.scrollPending = false;
    showResults();
  }
  if (state.fresh.size === 0) {
    clearTimeout(state.hold);
    state.hold = 0;
    setBusy();
    updateProgress();
    if (state.pending.size === 0 && state.reading === 0) shownAfterChoice();
  } else if (!state.hold) {
    state.hold = setTimeout(() => {
      state.hold = 0;
      drawFresh(true);
    }, Math.max(0, HOLD_MS - (performance.now() - state.choiceAt)));
  }
}
