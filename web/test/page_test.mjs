// The web page in a real browser (Debian's Chromium through playwright-core):
// songs chosen, dropped and given as a folder convert to the same bytes as
// the native command line, rows and messages say what happened, nothing is
// fetched after the page has loaded.
//
// Usage: node test/page_test.mjs PATH/TO/sqrp   (web/ci.sh runs it)
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { unzipSync, strFromU8 } from "fflate";
import {
  root, dist, shot, sqrp, exampleSong, exampleTable, defaultTable, parts, ev, joinSong, warningSong,
  corruptSong, bigSong, reversingProgramTable, scratch, native, browser, openPage, waitIdle, download, linkBytes,
  row, rowFacts, useBrowser,
} from "./harness.mjs";

useBrowser();

// --- the tests ------------------------------------------------------------

test("the example song with its rhythm table gives the native RCP and MIDI bytes", async () => {
  const { context, page, lateRequests, lateServed } = await openPage();
  await shot(page, "empty-en", { fullPage: true });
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
  await shot(page, "folder-en", { fullPage: true });

  assert.deepEqual(await page.locator("#rows tr").evaluateAll((trs) => trs.map((tr) => tr.dataset.path)),
    ["songs/BAD.SEQ", "songs/GOOD.SEQ", "songs/sub/warn.seq"]);
  assert.equal(await page.locator("#skipped").textContent(), "Files skipped (not .SEQ songs): 1");
  // Laid out as grids, the rows are still a table to assistive technology.
  assert.equal(await page.getByRole("table", { name: "Results" }).count(), 1);
  assert.equal(await page.getByRole("columnheader").count(), 5);
  assert.equal(await page.getByRole("row").count(), 4);
  assert.deepEqual(await page.getByRole("rowheader").allTextContents(), ["songs/BAD.SEQ", "songs/GOOD.SEQ", "songs/sub/warn.seq"]);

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
  // (The log is written on the details' toggle event, which comes after the click.)
  await row(page, "songs/sub/warn.seq").locator("summary").click();
  await page.waitForFunction(() => document.querySelector('#rows tr[data-path="songs/sub/warn.seq"] pre.log').textContent !== "");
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
  await shot(page, "folder-ja", { fullPage: true });

  assert.deepEqual(lateRequests(), []);
  assert.equal(lateServed(), 0);
  await context.close();
});

test("a page in a Japanese browser starts in Japanese", async () => {
  const { context, page } = await openPage({ lang: "ja-JP" });
  assert.equal(await page.evaluate(() => document.documentElement.lang), "ja");
  assert.equal(await page.locator("#lang").inputValue(), "ja");
  assert.equal(await page.locator("label[for=song-folder]").textContent(), "曲のフォルダを選ぶ");
  await shot(page, "empty-ja", { fullPage: true });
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
  assert.match(await row(page, "FAULTS.SEQ").locator(".messages > p.omitted").textContent(), /^\d+ more messages not shown\.$/);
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
  await shot(page, "narrow-200", { fullPage: true });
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

test("web/README.md shows a screenshot kept in web/docs, a small PNG", () => {
  const readme = fs.readFileSync(path.join(root, "web", "README.md"), "utf8");
  const shots = [...readme.matchAll(/!\[[^\]]+\]\((docs\/[^)\s]+)\)/g)].map((m) => m[1]);
  assert.ok(shots.length >= 1, "the README shows no screenshot");
  for (const rel of shots) {
    const file = path.join(root, "web", rel);
    assert.ok(fs.existsSync(file), `${rel} is missing`);
    const png = fs.readFileSync(file);
    assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], `${rel} is no PNG`);
    assert.ok(png.length < 150 * 1024, `${rel} is ${png.length} bytes`);
  }
});
