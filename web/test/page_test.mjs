// The web page in a real browser (Debian's Chromium through playwright-core):
// songs chosen, dropped and given as a folder convert to the same bytes as
// the native command line, rows and messages say what happened, nothing is
// fetched after the page has loaded.
//
// Usage: node test/page_test.mjs PATH/TO/sqrp   (web/ci.sh runs it)
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { unzipSync, strFromU8 } from "fflate";

const here = path.dirname(fileURLToPath(import.meta.url));
const web = path.dirname(here);
const root = path.dirname(web);
const dist = path.join(web, "dist");
const artifacts = path.join(web, "test-artifacts");
const sqrp = path.resolve(process.argv[2] || process.env.SQRP_BIN || path.join(root, "build", "sqrp"));
const chromiumPath = process.env.CHROMIUM || "/usr/bin/chromium";
const exampleSong = fs.readFileSync(path.join(root, "examples", "EXAMPLE.SEQ"));
const exampleTable = path.join(root, "examples", "rhythm.tbl");
const defaultTable = path.join(root, "data", "rhythm.tbl");

// --- songs built from the example's layout --------------------------------

// The example split into its sections: the 697-byte header, the rhythm
// patterns up to and with their section end, the eight melody tracks (8-byte
// events, without the 0xFF end event) and the rhythm sequence after them.
function splitSong(bytes) {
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

const ev = (code, step = 0, p0 = 0, p1 = 0, p2 = 0, p3 = 0) => Buffer.from([code, step, p0, p1, p2, p3, 0, 0]);
const END = ev(0xff);

function joinSong({ header, patterns, tracks, tail }) {
  return Buffer.concat([header, patterns, ...tracks.flatMap((t) => [t, END]), tail]);
}

const parts = splitSong(exampleSong);

// The example with its second event of track 1 (a volume change, 0xA1) given
// code 0x82, which no command of the format has: track 1 holds an event that
// cannot be interpreted, in measure 1.
function warningSong() {
  const tracks = parts.tracks.map((t) => Buffer.from(t));
  assert.equal(tracks[0][8], 0xa1);
  tracks[0][8] = 0x82;
  return joinSong({ ...parts, tracks });
}

// The example whose first byte is not the "S" of "SEQ": not a song at all.
function corruptSong() {
  const b = Buffer.from(exampleSong);
  b[0] = 0x58;
  return b;
}

// A song of about 2 MB: eight full tracks of quarter notes with measure ends
// (each near the 65,532-byte limit of an RCP track block), padded with the
// events that convert to nothing (0x81) up to the size.
function bigSong(size) {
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
const reversingProgramTable = Array.from({ length: 128 }, (_, i) => `${128 - i}\r\n`).join("");

// --- the native converter -------------------------------------------------

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "sqrp-web-test-"));

// Runs `sqrp SONG OUT.RCP -f TABLE --smf [args]` in a folder of its own.
function native(song, table, args = []) {
  const dir = fs.mkdtempSync(path.join(scratch, "native-"));
  fs.writeFileSync(path.join(dir, "SONG.SEQ"), song);
  const r = spawnSync(sqrp, ["SONG.SEQ", "OUT.RCP", "-f", table, "--smf", ...args],
    { cwd: dir, stdio: ["ignore", "pipe", "pipe"], timeout: 60000 });
  const read = (n) => (fs.existsSync(path.join(dir, n)) ? fs.readFileSync(path.join(dir, n)) : null);
  return { code: r.status, rcp: read("OUT.RCP"), mid: read("OUT.MID") };
}

// --- the page, served from dist/ ------------------------------------------

const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
  ".wasm": "application/wasm", ".md": "text/markdown; charset=utf-8" };
let server, base, browser, served = [];

function serve() {
  return new Promise((resolve) => {
    server = http.createServer((req, res) => {
      served.push(req.url);
      const file = path.join(dist, decodeURIComponent(new URL(req.url, "http://x").pathname));
      if (!file.startsWith(dist) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
        const index = path.join(dist, "index.html");
        if (req.url === "/" && fs.existsSync(index)) {
          res.writeHead(200, { "content-type": TYPES[".html"] });
          res.end(fs.readFileSync(index));
          return;
        }
        res.writeHead(404);
        res.end();
        return;
      }
      res.writeHead(200, { "content-type": TYPES[path.extname(file)] || "application/octet-stream" });
      res.end(fs.readFileSync(file));
    });
    server.listen(0, "127.0.0.1", () => resolve(`http://127.0.0.1:${server.address().port}/`));
  });
}

// A fresh page, loaded and ready to convert, and what it asks for afterwards.
async function openPage({ lang = "en-US", viewport = { width: 1280, height: 900 } } = {}) {
  const context = await browser.newContext({ locale: lang, viewport, acceptDownloads: true });
  const page = await context.newPage();
  const late = [];
  let loaded = false;
  context.on("request", (r) => { if (loaded) late.push(r.url()); });
  page.on("pageerror", (e) => { throw e; });
  await page.goto(base);
  await page.waitForFunction(() => document.body.dataset.ready === "true", null, { timeout: 30000 });
  loaded = true;
  const servedAtLoad = served.length;
  return {
    context, page,
    // Requests after load: none that leaves the page (blob: downloads are the page's own).
    lateRequests: () => late.filter((u) => !u.startsWith("blob:") && !u.startsWith("data:")),
    lateServed: () => served.length - servedAtLoad,
  };
}

async function waitIdle(page, timeout = 120000) {
  await page.waitForFunction(() => document.body.dataset.busy === "false" &&
    !document.querySelector('#rows tr[data-status="waiting"]'), null, { timeout });
}

async function download(page, locator) {
  const [d] = await Promise.all([page.waitForEvent("download"), locator.click()]);
  return { name: d.suggestedFilename(), bytes: fs.readFileSync(await d.path()) };
}

const row = (page, songPath) => page.locator(`#rows tr[data-path="${songPath}"]`);

async function rowFacts(page, songPath) {
  return row(page, songPath).evaluate((tr) => ({
    status: tr.dataset.status,
    badge: tr.querySelector(".badge").textContent,
    title: tr.querySelector(".song-title")?.textContent ?? "",
    comment: tr.querySelector(".song-comment")?.textContent ?? "",
    messages: [...tr.querySelectorAll(".messages li")].map((li) => ({ id: li.dataset.id, kind: li.className, text: li.textContent })),
    files: [...tr.querySelectorAll(".files a")].map((a) => a.getAttribute("download")),
  }));
}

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

// --- the tests ------------------------------------------------------------

test("the example song with its rhythm table gives the native RCP and MIDI bytes", async () => {
  const { context, page, lateRequests, lateServed } = await openPage();
  await page.screenshot({ path: path.join(artifacts, "empty-en.png"), fullPage: true });
  const version = execFileSync(sqrp, ["--version"]).toString().trim();
  assert.equal(`sqrp ${await page.locator("#version").textContent()}`, version);

  await page.setInputFiles("#rhythm-file", exampleTable);
  await page.setInputFiles("#song-files", path.join(root, "examples", "EXAMPLE.SEQ"));
  await waitIdle(page);
  const facts = await rowFacts(page, "EXAMPLE.SEQ");
  assert.equal(facts.status, "converted");
  assert.equal(facts.badge, "converted");
  // The title and the comment lines of the song's header, decoded from Shift-JIS.
  assert.equal(facts.title, "サンプル曲 Example Song");
  assert.equal(facts.comment, "SQRPの変換例です。\nFour bars and a drum part.");
  assert.deepEqual(facts.messages, []);
  assert.deepEqual(facts.files, ["EXAMPLE.RCP", "EXAMPLE.MID"]);

  const want = native(exampleSong, exampleTable);
  assert.equal(want.code, 0);
  const rcp = await download(page, row(page, "EXAMPLE.SEQ").locator("a.rcp"));
  const mid = await download(page, row(page, "EXAMPLE.SEQ").locator("a.mid"));
  assert.equal(rcp.name, "EXAMPLE.RCP");
  assert.ok(rcp.bytes.equals(want.rcp), "RCP bytes differ from the native converter's");
  assert.ok(mid.bytes.equals(want.mid), "MIDI bytes differ from the native converter's");
  // An RCM 2.x file starts with its signature; a MIDI file with MThd.
  assert.equal(rcp.bytes.subarray(0, 28).toString("latin1"), "RCM-PC98V2.0(C)COME ON MUSIC");
  assert.equal(mid.bytes.subarray(0, 4).toString("latin1"), "MThd");

  assert.deepEqual(lateRequests(), []);
  assert.equal(lateServed(), 0);
  await context.close();
});
