// What the browser tests share: songs built from the example, the native
// converter run on them, the page served from dist/ on 127.0.0.1 and opened
// in Debian's Chromium through playwright-core, and helpers to read rows.
import { before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const here = path.dirname(fileURLToPath(import.meta.url));
export const web = path.dirname(here);
export const root = path.dirname(web);
export const dist = path.join(web, "dist");
export const artifacts = path.join(web, "test-artifacts");
export const sqrp = path.resolve(process.argv[2] || process.env.SQRP_BIN || path.join(root, "build", "sqrp"));
export const chromiumPath = process.env.CHROMIUM || "/usr/bin/chromium";
export const exampleSong = fs.readFileSync(path.join(root, "examples", "EXAMPLE.SEQ"));
export const exampleTable = path.join(root, "examples", "rhythm.tbl");
export const defaultTable = path.join(root, "data", "rhythm.tbl");

// --- songs built from the example's layout --------------------------------

// The example split into its sections: the 697-byte header, the rhythm
// patterns up to and with their section end, the eight melody tracks (8-byte
// events, without the 0xFF end event) and the rhythm sequence after them.
export function splitSong(bytes) {
  let at = 697;
  for (;;) {
    const half = bytes[at];
    at += 6;
    if (half === 0xff) break;  // the section's end
    at += 6;                   // the head's second half
    while ((bytes[at] & 0x80) === 0) at += 6;  // steps
    if (bytes[at] === 0xff) { at += 6 + 2; break; }  // the section ended inside a pattern
    at += 6;                   // the pattern's end record
  }
  const patterns = bytes.subarray(697, at);
  const tracks = [];
  for (let k = 0; k < 8; ++k) {
    const start = at;
    while (bytes[at] !== 0xff) at += 8;
    tracks.push(bytes.subarray(start, at));
    at += 8;
  }
  return { header: bytes.subarray(0, 697), patterns, tracks, tail: bytes.subarray(at), trackOffsets: null };
}

export const ev = (code, step = 0, p0 = 0, p1 = 0, p2 = 0, p3 = 0) => Buffer.from([code, step, p0, p1, p2, p3, 0, 0]);
export const END = ev(0xff);

export function joinSong({ header, patterns, tracks, tail }) {
  return Buffer.concat([header, patterns, ...tracks.flatMap((t) => [t, END]), tail]);
}

export const parts = splitSong(exampleSong);

// The example with its second event of track 1 (a volume change, 0xA1) given
// code 0x82, which no command of the format has: track 1 holds an event that
// cannot be interpreted, in measure 1.
export function warningSong() {
  const tracks = parts.tracks.map((t) => Buffer.from(t));
  assert.equal(tracks[0][8], 0xa1);
  tracks[0][8] = 0x82;
  return joinSong({ ...parts, tracks });
}

// The example whose first byte is not the "S" of "SEQ": not a song at all.
export function corruptSong() {
  const b = Buffer.from(exampleSong);
  b[0] = 0x58;
  return b;
}

// A song of about 2 MB: eight full tracks of quarter notes with measure ends
// (each near the 65,532-byte limit of an RCP track block), padded with the
// events that convert to nothing (0x81) up to the size.
export function bigSong(size) {
  const tracks = [];
  for (let k = 0; k < 8; ++k) {
    const evs = [ev(0xa0, 0, 1 + k)];
    for (let n = 0; n < 12000; ++n) {
      evs.push(ev(48 + ((n * 7 + k) % 36), 48, 44, 90));
      if (n % 4 === 3) evs.push(ev(0x80));
    }
    tracks.push(Buffer.concat(evs));
  }
  let song = joinSong({ ...parts, tracks });
  const pad = Math.ceil((size - song.length) / 8 / 8);
  tracks.forEach((t, k) => { tracks[k] = Buffer.concat([t, ...new Array(pad).fill(ev(0x81))]); });
  song = joinSong({ ...parts, tracks });
  assert.ok(song.length >= size);
  return song;
}

// 128 lines: program n becomes 129 - n.
export const reversingProgramTable = Array.from({ length: 128 }, (_, i) => `${128 - i}\r\n`).join("");

// --- the native converter -------------------------------------------------

export const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "sqrp-web-test-"));

// Runs `sqrp SONG OUT.RCP -f TABLE --smf [args]` in a folder of its own.
export function native(song, table, args = []) {
  const dir = fs.mkdtempSync(path.join(scratch, "native-"));
  fs.writeFileSync(path.join(dir, "SONG.SEQ"), song);
  const r = spawnSync(sqrp, ["SONG.SEQ", "OUT.RCP", "-f", table, "--smf", ...args],
    { cwd: dir, stdio: ["ignore", "pipe", "pipe"], timeout: 60000 });
  const read = (n) => (fs.existsSync(path.join(dir, n)) ? fs.readFileSync(path.join(dir, n)) : null);
  return { code: r.status, rcp: read("OUT.RCP"), mid: read("OUT.MID") };
}

// --- the page, served from dist/ ------------------------------------------

export const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
  ".wasm": "application/wasm", ".md": "text/markdown; charset=utf-8",
  ".webmanifest": "application/manifest+json", ".svg": "image/svg+xml" };
export let server, base, browser;
export const served = [];      // every URL asked for
export const servedBytes = []; // [URL, bytes sent] of each

export function serve() {
  return new Promise((resolve) => {
    server = http.createServer((req, res) => {
      served.push(req.url);
      const file = path.join(dist, decodeURIComponent(new URL(req.url, "http://x").pathname));
      if (!file.startsWith(dist) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
        const index = path.join(dist, "index.html");
        if (req.url === "/" && fs.existsSync(index)) {
          const bytes = fs.readFileSync(index);
          servedBytes.push([req.url, bytes.length]);
          res.writeHead(200, { "content-type": TYPES[".html"] });
          res.end(bytes);
          return;
        }
        res.writeHead(404);
        res.end();
        return;
      }
      const bytes = fs.readFileSync(file);
      servedBytes.push([req.url, bytes.length]);
      res.writeHead(200, { "content-type": TYPES[path.extname(file)] || "application/octet-stream" });
      res.end(bytes);
    });
    server.listen(0, "127.0.0.1", () => resolve(`http://127.0.0.1:${server.address().port}/`));
  });
}

// A fresh page, loaded and ready to convert, and what it asks for afterwards.
// `onRequest` sees the URL of every request, from the first.
// `init` is a script run in the page before its own (to watch what it does).
export async function openPage({ lang = "en-US", viewport = { width: 1280, height: 900 }, onRequest = null, init = null } = {}) {
  const context = await browser.newContext({ locale: lang, viewport, acceptDownloads: true });
  if (init) await context.addInitScript(init);
  const page = await context.newPage();
  const late = [];
  let loaded = false;
  context.on("request", (r) => {
    if (onRequest) onRequest(r.url());
    if (loaded) late.push(r.url());
  });
  page.on("pageerror", (e) => { throw e; });
  await page.goto(base);
  await page.waitForFunction(() => document.body.dataset.ready === "true", null, { timeout: 30000 });
  // Loaded once the service worker has stored the page's copy for offline use.
  await page.waitForFunction(() => document.body.dataset.offline === "ready", null, { timeout: 30000 });
  loaded = true;
  const servedAtLoad = served.length;
  return {
    context, page,
    // Requests after load: none that leaves the page (blob: downloads are the page's own).
    lateRequests: () => late.filter((u) => !u.startsWith("blob:") && !u.startsWith("data:")),
    lateServed: () => served.length - servedAtLoad,
  };
}

export async function waitIdle(page, timeout = 120000) {
  await page.waitForFunction(() => document.body.dataset.busy === "false" &&
    !document.querySelector('#rows tr[data-status="waiting"]'), null, { timeout });
}

export async function download(page, locator) {
  const [d] = await Promise.all([page.waitForEvent("download"), locator.click()]);
  return { name: d.suggestedFilename(), bytes: fs.readFileSync(await d.path()) };
}

// The bytes behind a download link, read in the page. Many real downloads in
// quick succession meet the browser's limit on automatic downloads, so most
// comparisons read the link's blob instead; the tests download for real too.
export async function linkBytes(locator) {
  await locator.focus();  // a link has its URL from when it is reached
  const [name, bytes] = await locator.evaluate(async (a) =>
    [a.download, [...new Uint8Array(await (await fetch(a.href)).arrayBuffer())]]);
  return { name, bytes: Buffer.from(bytes) };
}

export const row = (page, songPath) => page.locator(`#rows tr[data-path="${songPath}"]`);

export async function rowFacts(page, songPath) {
  return row(page, songPath).evaluate((tr) => ({
    status: tr.dataset.status,
    badge: tr.querySelector(".badge").textContent,
    title: tr.querySelector(".song-title")?.textContent ?? "",
    comment: tr.querySelector(".song-comment")?.textContent ?? "",
    messages: [...tr.querySelectorAll(".messages li")].map((li) => ({ id: li.dataset.id, kind: li.className, text: li.textContent })),
    files: [...tr.querySelectorAll(".files a")].map((a) => a.getAttribute("download")),
  }));
}

// A screenshot of a state of the page (a page, or a locator for a part of
// it), written to web/test-artifacts/NAME.png and, when SQRP_ARTIFACTS names
// a folder, copied to its web/ at once (so a later failure loses none).
// Checked to be a PNG of the page's width, so that a state shot is never an
// empty file.
//
// Rows out of view are not drawn (content-visibility), and a full-page
// capture (or one of a part taller than the window) does not bring them into
// view: the window is made as tall as the page for the shot, then given its
// size back.
export async function shot(target, name, options = {}) {
  const file = path.join(artifacts, `${name}.png`);
  fs.mkdirSync(artifacts, { recursive: true });
  const page = typeof target.page === "function" ? target.page() : target;
  const size = page.viewportSize();
  const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  // Drawn rows may take another height than the estimate: a few rounds.
  const whole = options.fullPage || target !== page;
  for (let k = 0; whole && k < 4; ++k) {
    const height = await page.evaluate(() => document.documentElement.scrollHeight);
    if (height <= page.viewportSize().height) break;
    await page.setViewportSize({ width: size.width, height });
    await frames();
  }
  let png;
  try {
    png = await target.screenshot({ path: file, ...options });
  } finally {
    await page.setViewportSize(size);
  }
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], `${name}.png is no PNG`);
  const width = png.readUInt32BE(16), height = png.readUInt32BE(20);
  assert.ok(width >= 200 && height >= 100, `${name}.png is ${width}x${height}`);
  if (process.env.SQRP_ARTIFACTS) {
    const copies = path.join(process.env.SQRP_ARTIFACTS, "web");
    fs.mkdirSync(copies, { recursive: true });
    fs.copyFileSync(file, path.join(copies, `${name}.png`));
  }
  return file;
}

// The hooks of a test file: the server, the browser, the scratch folder.
export function useBrowser() {
  before(async () => {
    assert.ok(fs.existsSync(path.join(dist, "sqrp.wasm")), "web/dist is not built: run web/build.sh");
    assert.ok(fs.existsSync(sqrp), `no native sqrp at ${sqrp}`);
    fs.mkdirSync(artifacts, { recursive: true });
    base = await serve();
    browser = await chromium.launch({ executablePath: chromiumPath, headless: true,
      args: ["--disable-gpu", "--disable-background-networking", "--disable-component-update", "--no-first-run"] });
  });

  after(async () => {
    await browser?.close();
    server?.close();
    fs.rmSync(scratch, { recursive: true, force: true });
  });
}
