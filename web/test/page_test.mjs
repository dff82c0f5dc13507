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

// The bytes behind a download link, read in the page. Many real downloads in
// quick succession meet the browser's limit on automatic downloads, so most
// comparisons read the link's blob instead; the tests download for real too.
async function linkBytes(locator) {
  await locator.focus();  // a link has its URL from when it is reached
  const [name, bytes] = await locator.evaluate(async (a) =>
    [a.download, [...new Uint8Array(await (await fetch(a.href)).arrayBuffer())]]);
  return { name, bytes: Buffer.from(bytes) };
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

// A folder as a person has one: songs in any case, a subfolder, a file that
// is not a song, a corrupt song and one with a data warning.
function songFolder() {
  const dir = path.join(scratch, "songs");
  fs.mkdirSync(path.join(dir, "sub"), { recursive: true });
  const songs = { "songs/GOOD.SEQ": exampleSong, "songs/BAD.SEQ": corruptSong(), "songs/sub/warn.seq": warningSong() };
  for (const [p, b] of Object.entries(songs)) fs.writeFileSync(path.join(scratch, p), b);
  fs.writeFileSync(path.join(dir, "notes.txt"), "not a song\n");
  return { dir, songs };
}

test("a folder: each song its row, the corrupt one failed, the others converted, the zip keeps the paths", async () => {
  const { dir, songs } = songFolder();
  const { context, page, lateRequests, lateServed } = await openPage();
  await page.setInputFiles("#song-folder", dir);
  await waitIdle(page);
  await page.screenshot({ path: path.join(artifacts, "folder-en.png"), fullPage: true });

  assert.deepEqual(await page.locator("#rows tr").evaluateAll((trs) => trs.map((tr) => tr.dataset.path)),
    ["songs/BAD.SEQ", "songs/GOOD.SEQ", "songs/sub/warn.seq"]);
  assert.equal(await page.locator("#skipped").textContent(), "Files skipped (not .SEQ songs): 1");

  const bad = await rowFacts(page, "songs/BAD.SEQ");
  assert.equal(bad.status, "failed");
  assert.equal(bad.badge, "failed");
  assert.deepEqual(bad.messages, [{ id: "not_seq_file", kind: "m-error", text: "File <songs/BAD.SEQ> is not a Gei-Tassha song." }]);
  assert.deepEqual(bad.files, []);

  const warn = await rowFacts(page, "songs/sub/warn.seq");
  assert.equal(warn.status, "warnings");
  assert.equal(warn.badge, "converted with warnings (1)");
  assert.deepEqual(warn.messages, [{ id: "uninterpretable", kind: "m-error", text: "Track 1, measure 1 holds data that cannot be interpreted." }]);
  assert.deepEqual(warn.files, ["warn.RCP", "warn.MID"]);
  // The full log shows the event's eight bytes as the console does.
  await row(page, "songs/sub/warn.seq").locator("summary").click();
  assert.match(await row(page, "songs/sub/warn.seq").locator("pre.log").textContent(), /\n82 00 07 64 00 00 00 00\n/);

  const good = await rowFacts(page, "songs/GOOD.SEQ");
  assert.equal(good.status, "converted");
  assert.equal(good.title, "サンプル曲 Example Song");

  // The default table is data/rhythm.tbl.
  const wants = {};
  for (const [p, b] of Object.entries(songs)) wants[p] = native(b, defaultTable);
  assert.notEqual(wants["songs/BAD.SEQ"].code, 0);
  for (const p of ["songs/GOOD.SEQ", "songs/sub/warn.seq"]) {
    assert.equal(wants[p].code, 0);
    const rcp = await linkBytes(row(page, p).locator("a.rcp"));
    const mid = await linkBytes(row(page, p).locator("a.mid"));
    assert.ok(rcp.bytes.equals(wants[p].rcp), `${p}: RCP bytes differ`);
    assert.ok(mid.bytes.equals(wants[p].mid), `${p}: MIDI bytes differ`);
  }

  const zip = await download(page, page.locator("#download-all"));
  assert.equal(zip.name, "sqrp-output.zip");
  const entries = unzipSync(new Uint8Array(zip.bytes));
  assert.deepEqual(Object.keys(entries).sort(),
    ["songs/GOOD.MID", "songs/GOOD.RCP", "songs/sub/warn.MID", "songs/sub/warn.RCP", "summary.txt"]);
  assert.ok(Buffer.from(entries["songs/GOOD.RCP"]).equals(wants["songs/GOOD.SEQ"].rcp));
  assert.ok(Buffer.from(entries["songs/GOOD.MID"]).equals(wants["songs/GOOD.SEQ"].mid));
  assert.ok(Buffer.from(entries["songs/sub/warn.RCP"]).equals(wants["songs/sub/warn.seq"].rcp));
  assert.ok(Buffer.from(entries["songs/sub/warn.MID"]).equals(wants["songs/sub/warn.seq"].mid));
  const summary = strFromU8(entries["summary.txt"]);
  assert.equal(summary, [
    `SQRP ${await page.locator("#version").textContent()}: conversion summary`,
    "3 songs: 1 converted, 1 with warnings, 1 failed.",
    "",
    "songs/BAD.SEQ: failed",
    "  File <songs/BAD.SEQ> is not a Gei-Tassha song.",
    "songs/GOOD.SEQ: converted",
    "songs/sub/warn.seq: converted with warnings (1)",
    "  Track 1, measure 1 holds data that cannot be interpreted.",
    "",
  ].join("\n"));

  // The same rows in Japanese, the messages in the converter's Japanese.
  await page.selectOption("#lang", "ja");
  assert.equal(await page.evaluate(() => document.documentElement.lang), "ja");
  const ja = await rowFacts(page, "songs/sub/warn.seq");
  assert.equal(ja.badge, "変換しました（警告 1 件）");
  assert.deepEqual(ja.messages.map((m) => m.text), ["1トラックの1小節目に解釈不能のデータがあります。"]);
  assert.deepEqual((await rowFacts(page, "songs/BAD.SEQ")).messages.map((m) => m.text),
    ["ファイル<songs/BAD.SEQ>は芸達者のデータではありません。"]);
  assert.equal(await page.locator("#progress-text").textContent(), "3 曲：変換 1 曲、警告ありで変換 1 曲、失敗 1 曲");
  assert.equal(await page.locator("#skipped").textContent(), "1 個のファイルは .SEQ でないので飛ばしました。");
  await page.screenshot({ path: path.join(artifacts, "folder-ja.png"), fullPage: true });

  assert.deepEqual(lateRequests(), []);
  assert.equal(lateServed(), 0);
  await context.close();
});

test("a page in a Japanese browser starts in Japanese", async () => {
  const { context, page } = await openPage({ lang: "ja-JP" });
  assert.equal(await page.evaluate(() => document.documentElement.lang), "ja");
  assert.equal(await page.locator("#lang").inputValue(), "ja");
  assert.equal(await page.locator("label[for=song-folder]").textContent(), "曲のフォルダを選ぶ");
  await page.screenshot({ path: path.join(artifacts, "empty-ja.png"), fullPage: true });
  await context.close();
});

// The example at timebase 96 (so that -c keeps the tempo the others double)
// with an FB-01 parameter change (0xB0) and a TX parameter change (0xB2,
// parameters 0 0: a kind the converter knows) first on track 2; track 1
// already has the MT-32 partial-reserve run that -m and -x concern.
function optionsSong() {
  const header = Buffer.from(parts.header);
  header[626] = 96;
  const tracks = parts.tracks.map((t) => Buffer.from(t));
  tracks[1] = Buffer.concat([ev(0xb0, 0, 0, 0, 10, 20), ev(0xb2, 0, 0, 0, 30, 40), tracks[1]]);
  return joinSong({ ...parts, header, tracks });
}

test("dropped songs: each option and a program table give the native bytes for those choices", async () => {
  const { context, page, lateRequests } = await openPage();
  const progFile = path.join(scratch, "reverse.tbl");
  fs.writeFileSync(progFile, reversingProgramTable);
  await page.setInputFiles("#rhythm-file", exampleTable);
  const songs = [["EXAMPLE.SEQ", exampleSong], ["opts.Seq", optionsSong()]];
  // A drop of two files (a DataTransfer made in the page: what a drag from
  // the desktop delivers).
  const dataTransfer = await page.evaluateHandle((files) => {
    const dt = new DataTransfer();
    for (const [name, bytes] of files) dt.items.add(new File([new Uint8Array(bytes)], name));
    return dt;
  }, songs.map(([n, b]) => [n, [...b]]));
  await page.dispatchEvent("#drop-zone", "drop", { dataTransfer });
  await waitIdle(page);
  assert.deepEqual((await rowFacts(page, "opts.Seq")).files, ["opts.RCP", "opts.MID"]);

  const boxes = { "-b": "opt-b", "-m": "opt-m", "-t": "opt-t", "-c": "opt-c", "-x": "opt-x" };
  const cases = [[], ["-b"], ["-m"], ["-t"], ["-c"], ["-x"], ["-b", "-m", "-t", "-c", "-x", `-p1_2=${progFile}`]];
  let plain = null;
  for (const args of cases) {
    for (const [flag, id] of Object.entries(boxes)) await page.setChecked(`#${id}`, args.includes(flag));
    if (args.some((a) => a.startsWith("-p"))) {
      await page.click("#program-add");
      await page.setInputFiles("#program-list input[type=file]", progFile);
      await page.selectOption("#program-list select >> nth=0", "1");
      await page.selectOption("#program-list select >> nth=1", "2");
    }
    if (args.length) {
      await page.click("#convert-again");
      await waitIdle(page);
    }
    const got = await linkBytes(row(page, "opts.Seq").locator("a.rcp"));
    for (const [name, song] of songs) {
      const want = native(song, exampleTable, args);
      assert.equal(want.code, 0);
      const rcp = await linkBytes(row(page, name).locator("a.rcp"));
      const mid = await linkBytes(row(page, name).locator("a.mid"));
      assert.ok(rcp.bytes.equals(want.rcp), `${name} ${args.join(" ")}: RCP bytes differ`);
      assert.ok(mid.bytes.equals(want.mid), `${name} ${args.join(" ")}: MIDI bytes differ`);
    }
    // Each choice changes the song made for it: it reached the converter.
    if (args.length === 0) plain = got.bytes;
    else assert.ok(!got.bytes.equals(plain), `${args.join(" ")} changed nothing`);
  }

  // Without --smf there is no MIDI file.
  await page.uncheck("#opt-smf");
  await page.click("#convert-again");
  await waitIdle(page);
  assert.deepEqual((await rowFacts(page, "EXAMPLE.SEQ")).files, ["EXAMPLE.RCP"]);
  assert.deepEqual(lateRequests(), []);
  await context.close();
});

test("a 2 MB song converts to the native bytes", async () => {
  const song = bigSong(2 * 1024 * 1024);
  const file = path.join(scratch, "BIG.SEQ");
  fs.writeFileSync(file, song);
  const { context, page } = await openPage();
  await page.setInputFiles("#song-files", file);
  await waitIdle(page);
  const facts = await rowFacts(page, "BIG.SEQ");
  assert.equal(facts.status, "converted", JSON.stringify(facts.messages));
  const t0 = process.hrtime.bigint();
  const want = native(song, defaultTable);
  const nativeMs = Number(process.hrtime.bigint() - t0) / 1e6;
  assert.equal(want.code, 0);
  const rcp = await linkBytes(row(page, "BIG.SEQ").locator("a.rcp"));
  const mid = await linkBytes(row(page, "BIG.SEQ").locator("a.mid"));
  assert.ok(rcp.bytes.equals(want.rcp), "RCP bytes differ");
  assert.ok(mid.bytes.equals(want.mid), "MIDI bytes differ");
  const pageMs = await row(page, "BIG.SEQ").locator(".ms").textContent();
  console.log(`# ${song.length}-byte song: page ${pageMs} (conversion in the worker), native ${nativeMs.toFixed(1)} ms (whole process)`);
  await context.close();
});

test("a song of 3,000 faulty events converts with a warning for each and shows the first messages", async () => {
  const tracks = parts.tracks.map((t) => Buffer.from(t));
  tracks[1] = Buffer.concat(new Array(3000).fill(ev(0x82)));
  const song = joinSong({ ...parts, tracks });
  const file = path.join(scratch, "FAULTS.SEQ");
  fs.writeFileSync(file, song);
  const { context, page } = await openPage();
  await page.setInputFiles("#song-files", file);
  await waitIdle(page);
  const facts = await rowFacts(page, "FAULTS.SEQ");
  // One pause for a key after each faulty event: 3,000 warnings.
  assert.equal(facts.badge, "converted with warnings (3000)");
  assert.ok(facts.messages.length > 0 && facts.messages.length < 3000, String(facts.messages.length));
  assert.ok(facts.messages.every((m) => m.text === "Track 2, measure 1 holds data that cannot be interpreted."));
  assert.match(await row(page, "FAULTS.SEQ").locator(".messages > p").textContent(), /^\d+ more messages not shown\.$/);
  const want = native(song, defaultTable);
  assert.equal(want.code, 0);
  assert.ok((await linkBytes(row(page, "FAULTS.SEQ").locator("a.rcp"))).bytes.equals(want.rcp));
  assert.ok((await linkBytes(row(page, "FAULTS.SEQ").locator("a.mid"))).bytes.equals(want.mid));
  await context.close();
});

test("1,000 small songs in a folder all convert", async () => {
  const dir = path.join(scratch, "many");
  fs.mkdirSync(dir);
  for (let i = 0; i < 1000; ++i) fs.writeFileSync(path.join(dir, `S${String(i).padStart(4, "0")}.SEQ`), exampleSong);
  const { context, page } = await openPage();
  const t0 = Date.now();
  await page.setInputFiles("#song-folder", dir);
  await waitIdle(page, 300000);
  const ms = Date.now() - t0;
  assert.equal(await page.locator('#rows tr[data-status="converted"]').count(), 1000);
  assert.equal(await page.locator("#progress").evaluate((p) => [p.value, p.max].join("/")), "1000/1000");
  const [readMs, batchMs, workerMs, convertMs] = await page.evaluate(() => [document.body.dataset.readMs,
    document.body.dataset.batchMs, document.body.dataset.workerMs,
    [...document.querySelectorAll("#rows .ms")].reduce((sum, n) => sum + parseFloat(n.textContent), 0).toFixed(0)]);
  console.log(`# 1,000 small songs: ${ms} ms from choosing the folder to the last row; ` +
    `${readMs} ms reading the files and making the rows, ${batchMs} ms converting and showing ` +
    `(the worker's last result after ${workerMs} ms, ${convertMs} ms of it in the converter)`);
  await context.close();
});

test("every control has a label, the keyboard reaches them, and a narrow screen at 200 % needs no sideways scrolling", async () => {
  // 640 CSS pixels wide: a 1280-pixel window zoomed to 200 %.
  const { context, page } = await openPage({ viewport: { width: 640, height: 900 } });
  await page.click("#program-add");
  const { dir } = songFolder();
  await page.setInputFiles("#song-folder", dir);
  await waitIdle(page);
  const unlabelled = await page.evaluate(() => [...document.querySelectorAll("input, select, button, progress")]
    .filter((c) => c.tagName === "BUTTON" ? !c.textContent.trim() : c.labels.length === 0)
    .map((c) => c.id || c.outerHTML));
  assert.deepEqual(unlabelled, []);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth),
    "the page is wider than a narrow window");
  await page.screenshot({ path: path.join(artifacts, "narrow-200.png"), fullPage: true });
  // Tab from the language switch onwards reaches the --smf box; Space clears it.
  await page.focus("#lang");
  for (let i = 0; i < 40 && (await page.evaluate(() => document.activeElement.id)) !== "opt-smf"; ++i)
    await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.id), "opt-smf");
  await page.keyboard.press("Space");
  assert.equal(await page.isChecked("#opt-smf"), false);
  await context.close();
});

test("opened from disk the page says it must be served", async () => {
  const context = await browser.newContext({ locale: "en-US" });
  const page = await context.newPage();
  await page.goto("file://" + path.join(dist, "index.html"));
  await page.waitForFunction(() => document.body.dataset.ready === "failed", null, { timeout: 30000 });
  assert.match(await page.locator("#progress-text").textContent(), /^The converter could not start\. Open this page from a web server/);
  await context.close();
});
