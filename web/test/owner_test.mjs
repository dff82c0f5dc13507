// The page as an owner of old disks uses it, in a real browser: disk images
// made here with mkfs.fat and mtools list their songs and convert to the
// bytes of `sqrp --batch IMAGE`; a folder's own rhythm.tbl serves its songs
// as in `sqrp --batch FOLDER`, and choosing a table converts again the rows
// it changes; a song plays through the synthesizer, loaded only then; the
// first load stays small and nothing leaves the page's origin.
//
// Usage: node test/owner_test.mjs PATH/TO/sqrp   (web/ci.sh runs it)
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { unzipSync } from "fflate";
import {
  root, shot, sqrp, exampleSong, exampleTable, defaultTable, corruptSong, warningSong, reversingProgramTable,
  native, scratch, openPage,
  waitIdle, download, linkBytes, row, rowFacts, useBrowser, base, served, servedBytes,
} from "./harness.mjs";
import { fatImage, run, nativeBatch, listFiles, expectZipEqualsBatch } from "./native_batch.mjs";

useBrowser();

const imageFiles = () => ({
  "MUSIC/SONG1.SEQ": exampleSong,
  "MUSIC/RHYTHM.TBL": fs.readFileSync(exampleTable),
  "MUSIC/OLD/Warn Song.seq": warningSong(),
  "ROOT.SEQ": corruptSong(),
  "NOTES.TXT": Buffer.from("not a song\r\n"),
  "日本語の曲.seq": exampleSong,
});

const rowPaths = (page) => page.locator("#rows tr").evaluateAll((trs) => trs.map((tr) => tr.dataset.path));

// The raw image inside an Anex86 FDI image: a 4,096-byte header giving the
// geometry of a 1.44 MB disk (80 x 2 x 18 sectors of 512 bytes).
function asFdi(file) {
  const raw = fs.readFileSync(file);
  const header = Buffer.alloc(4096);
  [0, 0x30, 4096, raw.length, 512, 18, 2, 80].forEach((v, k) => header.writeUInt32LE(v, 4 * k));
  fs.writeFileSync(file, Buffer.concat([header, raw]));
}

// The raw image as a D88 image: 160 tracks (cylinder t / 2, head t % 2) of
// 18 sectors, each a 16-byte header (C H R N, the track's sector count, the
// data size) before its 512 bytes; media 2HD.
function asD88(file) {
  const raw = fs.readFileSync(file);
  const header = Buffer.alloc(0x2b0);
  header[0x1b] = 0x20;
  const tracks = [];
  let at = header.length;
  for (let t = 0; t < 160; ++t) {
    header.writeUInt32LE(at, 0x20 + 4 * t);
    for (let r = 1; r <= 18; ++r) {
      const sector = Buffer.alloc(16);
      sector.set([t >> 1, t & 1, r, 2]);
      sector.writeUInt16LE(18, 4);
      sector.writeUInt16LE(512, 14);
      const lba = t * 18 + r - 1;
      tracks.push(sector, raw.subarray(lba * 512, lba * 512 + 512));
      at += 16 + 512;
    }
  }
  header.writeUInt32LE(at, 0x1c);
  fs.writeFileSync(file, Buffer.concat([header, ...tracks]));
}

const IMAGE_KINDS = [["GAME.hdm", "a raw image", null], ["GAME.FDI", "an FDI image", asFdi], ["GAME.d88", "a D88 image", asD88]];
for (const [name, kind, wrap] of IMAGE_KINDS) {
  test(`${kind}: its songs are rows with their paths inside it, and the zip is \`sqrp --batch IMAGE\``, async () => {
    const dir = fs.mkdtempSync(path.join(scratch, "image-"));
    const image = path.join(dir, name);
    fatImage(image, imageFiles());
    if (wrap) wrap(image);
    const { context, page, lateRequests, lateServed } = await openPage();
    await page.setInputFiles("#song-files", image);
    await waitIdle(page);
    if (kind === "a raw image") {
      await shot(page, "image-en", { fullPage: true });
      // The results alone (web/README.md shows a copy).
      await shot(page.locator("section[aria-labelledby=results-h]"), "image-results-en");
    }
    const at = (inner) => `${name}::${inner}`;
    // Long names where the image has them, in byte order of the paths.
    assert.deepEqual(await rowPaths(page), [at("MUSIC/OLD/Warn Song.seq"), at("MUSIC/SONG1.SEQ"), at("ROOT.SEQ"), at("日本語の曲.seq")]);
    assert.equal(await page.locator("#skipped").textContent(), "Files skipped (not .SEQ songs): 2");

    const song1 = await rowFacts(page, at("MUSIC/SONG1.SEQ"));
    assert.equal(song1.status, "converted");
    assert.equal(song1.title, "サンプル曲 Example Song");
    assert.deepEqual(song1.files, ["SONG1.RCP", "SONG1.MID"]);
    // The table of the song's folder in the image; the other folders have none.
    const tableOf = (p) => row(page, p).locator(".messages .table").textContent();
    assert.equal(await tableOf(at("MUSIC/SONG1.SEQ")), `Rhythm table: ${at("MUSIC/RHYTHM.TBL")} (this folder's own).`);
    assert.equal(await tableOf(at("MUSIC/OLD/Warn Song.seq")), "Rhythm table: the default (data/rhythm.tbl).");
    const bad = await rowFacts(page, at("ROOT.SEQ"));
    assert.equal(bad.status, "failed");
    assert.deepEqual(bad.messages.map((m) => m.text), [`File <${at("ROOT.SEQ")}> is not a Gei-Tassha song.`]);
    assert.equal((await rowFacts(page, at("MUSIC/OLD/Warn Song.seq"))).status, "warnings");

    const want = nativeBatch(dir, [name]);
    assert.deepEqual(Object.keys(want).sort(), ["GAME/MUSIC/OLD/Warn Song.MID", "GAME/MUSIC/OLD/Warn Song.RCP",
      "GAME/MUSIC/SONG1.MID", "GAME/MUSIC/SONG1.RCP", "GAME/日本語の曲.MID", "GAME/日本語の曲.RCP"]);
    // The folder's table reached the converter: the same song with the default table differs.
    assert.ok(!want["GAME/MUSIC/SONG1.RCP"].equals(want["GAME/日本語の曲.RCP"]));
    assert.ok((await linkBytes(row(page, at("MUSIC/SONG1.SEQ")).locator("a.rcp"))).bytes.equals(want["GAME/MUSIC/SONG1.RCP"]));
    await expectZipEqualsBatch(page, want);
    assert.deepEqual(lateRequests(), []);
    assert.equal(lateServed(), 0);
    await context.close();
  });
}

test("a folder holding a disk image, loose songs and a table of its own is read as `sqrp --batch FOLDER`", async () => {
  const dir = fs.mkdtempSync(path.join(scratch, "disks-"));
  const disks = path.join(dir, "disks");
  fs.mkdirSync(path.join(disks, "more"), { recursive: true });
  fatImage(path.join(disks, "more", "GAME.hdm"), imageFiles());
  fs.writeFileSync(path.join(disks, "LOOSE.SEQ"), exampleSong);
  fs.writeFileSync(path.join(disks, "more", "NEXT.SEQ"), exampleSong);
  fs.copyFileSync(exampleTable, path.join(disks, "more", "rhythm.TBL"));
  const { context, page } = await openPage();
  await page.setInputFiles("#song-folder", disks);
  await waitIdle(page);
  assert.deepEqual(await rowPaths(page), ["disks/LOOSE.SEQ", "disks/more/GAME.hdm::MUSIC/OLD/Warn Song.seq",
    "disks/more/GAME.hdm::MUSIC/SONG1.SEQ", "disks/more/GAME.hdm::ROOT.SEQ", "disks/more/GAME.hdm::日本語の曲.seq",
    "disks/more/NEXT.SEQ"]);
  // The host folder's table serves the loose song beside it, not the image's songs.
  assert.equal(await row(page, "disks/more/NEXT.SEQ").locator(".table").textContent(),
    "Rhythm table: disks/more/rhythm.TBL (this folder's own).");
  assert.equal(await row(page, "disks/more/GAME.hdm::日本語の曲.seq").locator(".table").textContent(),
    "Rhythm table: the default (data/rhythm.tbl).");
  const want = nativeBatch(dir, ["disks"]);
  assert.ok(want["disks/more/GAME/MUSIC/SONG1.RCP"] && want["disks/more/NEXT.MID"]);
  await expectZipEqualsBatch(page, want);
  await context.close();
});

// Rewrites, in the image's bytes, the long name `from` (two letters) of a
// folder as `to`: the checksum of a long name covers the 8.3 name only, so
// the image stays valid.
function renameLongName(file, from, to) {
  const bytes = fs.readFileSync(file);
  const utf16 = (s) => Buffer.from(s + "\0", "utf16le");
  const at = bytes.indexOf(utf16(from));
  assert.ok(at > 0 && bytes.indexOf(utf16(from), at + 1) < 0, `${from} is not once in the image`);
  utf16(to).copy(bytes, at);
  fs.writeFileSync(file, bytes);
}

test("a disk image's names that cannot be file names (\"..\", a bidirectional control) are said, never converted nor zipped", async () => {
  const dir = fs.mkdtempSync(path.join(scratch, "names-"));
  const image = path.join(dir, "EVIL.hdm");
  fatImage(image, { "Zz/SONG.SEQ": exampleSong, "Yy/TUNE.SEQ": exampleSong, "OK.SEQ": exampleSong });
  renameLongName(image, "Zz", "..");
  renameLongName(image, "Yy", "Y\u202e");
  const { context, page } = await openPage();
  await page.setInputFiles("#song-files", image);
  await waitIdle(page);
  // The reader leaves such entries (and what a folder so named holds) out of
  // the image's songs, and says why: each is a notice of a damaged part.
  assert.deepEqual(await rowPaths(page), ["EVIL.hdm::OK.SEQ"]);
  const notices = await page.locator("#notices li").allTextContents();
  assert.ok(notices.some((n) => n.includes("<EVIL.hdm>") && n.includes('ZZ: its name is "." or ".."; it is left out')),
    notices.join("\n"));
  assert.ok(notices.some((n) => n.includes("<EVIL.hdm>") && n.includes("YY: its name holds a bidirectional control")),
    notices.join("\n"));
  const zip = await download(page, page.locator("#download-all"));
  const entries = unzipSync(new Uint8Array(zip.bytes));
  assert.deepEqual(Object.keys(entries).sort(), ["EVIL/OK.MID", "EVIL/OK.RCP", "summary.txt"]);
  // The song with a sound name is the batch's (whatever the batch does with the others).
  const want = nativeBatch(dir, ["EVIL.hdm"]);
  assert.ok(Buffer.from(entries["EVIL/OK.RCP"]).equals(want["EVIL/OK.RCP"]));
  assert.ok(Buffer.from(entries["EVIL/OK.MID"]).equals(want["EVIL/OK.MID"]));
  await context.close();
});

test("an image that holds no file system, and files too large to be songs, are refused with their reasons", async () => {
  const dir = fs.mkdtempSync(path.join(scratch, "refused-"));
  fs.writeFileSync(path.join(dir, "BLANK.hdm"), Buffer.alloc(1474560));
  fs.writeFileSync(path.join(dir, "HUGE.SEQ"), Buffer.alloc(16 * 1024 * 1024 + 1, 0x53));
  fs.writeFileSync(path.join(dir, "HUGE.d88"), Buffer.alloc(16 * 1024 * 1024 + 1));
  const { context, page } = await openPage();
  await page.setInputFiles("#song-folder", dir);
  await waitIdle(page);
  const name = path.basename(dir);
  const facts = async (p) => {
    const f = await rowFacts(page, `${name}/${p}`);
    return [f.status, f.messages.map((m) => [m.id, m.text])];
  };
  const blank = await facts("BLANK.hdm");
  assert.equal(blank[0], "failed");
  assert.equal(blank[1].length, 1);
  assert.equal(blank[1][0][0], "imageUnreadable");
  assert.match(blank[1][0][1], new RegExp(`^The disk image <${name}/BLANK\\.hdm> cannot be read\\. \\(.+\\)$`));
  assert.deepEqual(await facts("HUGE.SEQ"), ["failed", [["tooLarge",
    `File <${name}/HUGE.SEQ> is 16777217 bytes, far larger than any song (the limit is 16 MB): not converted.`]]]);
  assert.deepEqual(await facts("HUGE.d88"), ["failed", [["imageTooLarge",
    `The disk image <${name}/HUGE.d88> is 16777217 bytes, larger than the page reads (16 MB): not read.`]]]);
  await shot(page.locator("section[aria-labelledby=results-h]"), "refused-en");
  await context.close();
});

test("a song whose reading fails is a failed row with the reason, the others convert", async () => {
  const { context, page } = await openPage();
  // The page's own reading, handed a file whose stream fails as that of a
  // file removed since it was chosen does.
  await page.evaluate((song) => {
    const gone = new File([new Uint8Array(8)], "GONE.SEQ");
    gone.stream = () => new ReadableStream({ pull(c) { c.error(new DOMException("The file went away.", "NotReadableError")); } });
    addSongs([{ path: "GONE.SEQ", file: gone }, { path: "OK.SEQ", file: new File([new Uint8Array(song)], "OK.SEQ") }], true);
  }, [...exampleSong]);
  await waitIdle(page);
  const facts = async (p) => {
    const f = await rowFacts(page, p);
    return [f.status, f.messages.map((m) => [m.id, m.text])];
  };
  assert.deepEqual(await facts("GONE.SEQ"), ["failed", [["unreadable", "File <GONE.SEQ> could not be read (The file went away.)."]]]);
  assert.equal((await rowFacts(page, "OK.SEQ")).status, "converted");
  await page.selectOption("#lang", "ja");
  assert.deepEqual(await facts("GONE.SEQ"), ["failed", [["unreadable", "ファイル<GONE.SEQ>を読めませんでした（The file went away.）。"]]]);
  await context.close();
});

// --- the folder's own table ------------------------------------------------

test("a folder's own rhythm.tbl (any case) serves its songs; choosing a table converts again only the rows it changes", async () => {
  const dir = fs.mkdtempSync(path.join(scratch, "tabled-"));
  const tabled = path.join(dir, "tabled");
  fs.mkdirSync(path.join(tabled, "a"), { recursive: true });
  fs.mkdirSync(path.join(tabled, "b"));
  fs.copyFileSync(exampleTable, path.join(tabled, "a", "Rhythm.TBL"));
  fs.writeFileSync(path.join(tabled, "a", "ONE.SEQ"), exampleSong);
  fs.writeFileSync(path.join(tabled, "b", "TWO.SEQ"), exampleSong);
  // Two names of the table in one folder: the batch takes rhythm.tbl itself.
  fs.mkdirSync(path.join(tabled, "c"));
  fs.copyFileSync(defaultTable, path.join(tabled, "c", "RHYTHM.TBL"));
  fs.copyFileSync(exampleTable, path.join(tabled, "c", "rhythm.tbl"));
  fs.writeFileSync(path.join(tabled, "c", "THREE.SEQ"), exampleSong);
  // Two tables to choose: the same bytes as a's, and the default's.
  const sameAsA = path.join(dir, "mine.tbl"), likeDefault = path.join(dir, "other.tbl");
  fs.copyFileSync(exampleTable, sameAsA);
  fs.copyFileSync(defaultTable, likeDefault);

  const { context, page } = await openPage();
  await page.setInputFiles("#song-folder", tabled);
  await waitIdle(page);
  assert.equal(await page.locator("#skipped").textContent(), "");  // the table is no skipped file
  const facts = async () => {
    const out = {};
    for (const p of ["tabled/a/ONE.SEQ", "tabled/b/TWO.SEQ"]) {
      const r = row(page, p);
      out[p] = { table: await r.locator(".table").textContent(), conversions: await r.getAttribute("data-conversions"),
        rcp: (await linkBytes(r.locator("a.rcp"))).bytes, mid: (await linkBytes(r.locator("a.mid"))).bytes };
    }
    return out;
  };
  const expectBatch = (got, want) => {
    assert.ok(got["tabled/a/ONE.SEQ"].rcp.equals(want["tabled/a/ONE.RCP"]), "ONE's RCP differs from the batch's");
    assert.ok(got["tabled/a/ONE.SEQ"].mid.equals(want["tabled/a/ONE.MID"]), "ONE's MIDI differs from the batch's");
    assert.ok(got["tabled/b/TWO.SEQ"].rcp.equals(want["tabled/b/TWO.RCP"]), "TWO's RCP differs from the batch's");
    assert.ok(got["tabled/b/TWO.SEQ"].mid.equals(want["tabled/b/TWO.MID"]), "TWO's MIDI differs from the batch's");
  };

  let got = await facts();
  const own = nativeBatch(dir, ["tabled"]);
  expectBatch(got, own);
  // The same song, two tables: the folder's table made the difference.
  assert.ok(!own["tabled/a/ONE.RCP"].equals(own["tabled/b/TWO.RCP"]));
  assert.equal(got["tabled/a/ONE.SEQ"].table, "Rhythm table: tabled/a/Rhythm.TBL (this folder's own).");
  assert.equal(got["tabled/b/TWO.SEQ"].table, "Rhythm table: the default (data/rhythm.tbl).");
  const three = row(page, "tabled/c/THREE.SEQ");
  assert.equal(await three.locator(".table").textContent(), "Rhythm table: tabled/c/rhythm.tbl (this folder's own).");
  assert.ok((await linkBytes(three.locator("a.rcp"))).bytes.equals(own["tabled/c/THREE.RCP"]));
  assert.ok(own["tabled/c/THREE.RCP"].equals(own["tabled/a/ONE.RCP"]));
  await shot(page, "folder-table-en", { fullPage: true });

  // A chosen table is every song's (as -f). A row converts again when its
  // table's bytes change: first TWO's alone (ONE's own table has the bytes
  // of mine.tbl), then both, then ONE's alone (other.tbl is the default's).
  const steps = [
    [sameAsA, ["-f", sameAsA], { one: "1", two: "2" }, "mine.tbl (chosen for every song)"],
    [likeDefault, ["-f", likeDefault], { one: "2", two: "3" }, "other.tbl (chosen for every song)"],
    [null, [], { one: "3", two: "3" }, null],
  ];
  for (const [table, args, conversions, label] of steps) {
    if (table) await page.setInputFiles("#rhythm-file", table);
    else await page.click("#rhythm-clear");
    // The choice is read before it converts: wait for the counts to settle where they should.
    await page.waitForFunction(([one, two]) => {
      const n = (p) => document.querySelector(`#rows tr[data-path="${p}"]`)?.dataset.conversions;
      return document.body.dataset.busy === "false" && !document.querySelector('#rows tr[data-status="waiting"]') &&
        n("tabled/a/ONE.SEQ") === one && n("tabled/b/TWO.SEQ") === two;
    }, [conversions.one, conversions.two], { timeout: 10000 }).catch(() => {});
    await page.waitForTimeout(200);  // nothing more converts after that
    got = await facts();
    assert.deepEqual({ one: got["tabled/a/ONE.SEQ"].conversions, two: got["tabled/b/TWO.SEQ"].conversions }, conversions,
      `after ${table ? path.basename(table) : "the default"}`);
    if (label) {
      assert.equal(got["tabled/a/ONE.SEQ"].table, `Rhythm table: ${label}.`);
      assert.equal(got["tabled/b/TWO.SEQ"].table, `Rhythm table: ${label}.`);
    } else {
      assert.equal(got["tabled/a/ONE.SEQ"].table, "Rhythm table: tabled/a/Rhythm.TBL (this folder's own).");
    }
    expectBatch(got, nativeBatch(dir, ["tabled"], args));
  }
  await context.close();
});

test("a program table added, given other tracks and removed converts the songs again each time", async () => {
  const dir = fs.mkdtempSync(path.join(scratch, "programs-"));
  const reverse = path.join(dir, "reverse.tbl");
  fs.writeFileSync(reverse, reversingProgramTable);
  fs.writeFileSync(path.join(dir, "SONG.SEQ"), exampleSong);
  const { context, page } = await openPage();
  await page.setInputFiles("#song-files", path.join(dir, "SONG.SEQ"));
  await waitIdle(page);
  const r = row(page, "SONG.SEQ");
  const settle = async (conversions) => {
    await page.waitForFunction((n) => document.querySelector('#rows tr[data-path="SONG.SEQ"]')?.dataset.conversions === n &&
      document.body.dataset.busy === "false", String(conversions), { timeout: 10000 });
    return { rcp: (await linkBytes(r.locator("a.rcp"))).bytes, mid: (await linkBytes(r.locator("a.mid"))).bytes };
  };
  const expectNative = (got, args) => {
    const want = native(exampleSong, defaultTable, args);
    assert.equal(want.code, 0);
    assert.ok(got.rcp.equals(want.rcp), `RCP differs from sqrp ${args.join(" ")}`);
    assert.ok(got.mid.equals(want.mid), `MIDI differs from sqrp ${args.join(" ")}`);
  };
  const plain = await settle(1);
  // Added without a file it changes nothing; with its file it applies to tracks 1-8.
  await page.click("#program-add");
  await page.setInputFiles("#program-list input[type=file]", reverse);
  const all = await settle(2);
  expectNative(all, [`-p1_8=${reverse}`]);
  assert.ok(!all.rcp.equals(plain.rcp));
  await page.selectOption("#program-list select >> nth=0", "2");
  const some = await settle(3);
  expectNative(some, [`-p2_8=${reverse}`]);
  await page.click("#program-list button");
  const none = await settle(4);
  assert.ok(none.rcp.equals(plain.rcp) && none.mid.equals(plain.mid));
  await context.close();
});

test("after choosing a folder the results are in view, with a summary beside the choice", async () => {
  const dir = fs.mkdtempSync(path.join(scratch, "view-"));
  for (const n of ["A.SEQ", "B.SEQ"]) fs.writeFileSync(path.join(dir, n), exampleSong);
  fs.writeFileSync(path.join(dir, "C.SEQ"), corruptSong());
  const { context, page } = await openPage({ viewport: { width: 1280, height: 700 } });
  assert.equal(await page.evaluate(() => window.scrollY), 0);
  await page.setInputFiles("#song-folder", dir);
  await waitIdle(page);
  const top = await page.locator("#results-h").evaluate((h) => h.getBoundingClientRect().top);
  assert.ok(top >= 0 && top < 700 / 2, `the results' heading is at ${top} px`);
  assert.equal(await page.locator("#songs-summary").textContent(), "3 songs: 2 converted, 0 with warnings, 1 failed.");
  assert.equal(await page.locator("#songs-summary-link").isVisible(), true);
  await context.close();
});

// --- listening -------------------------------------------------------------

const SYNTH_FILES = ["/synth/libfluidsynth.js", "/synth/js-synthesizer.min.js", "/synth/TimGM6mb.sf2"];

test("play: the synthesizer loads on the first press, sound comes out, the position and the time advance, stop stops", async () => {
  const { context, page } = await openPage();
  const origin = new URL(base).origin;
  const requests = [];
  context.on("request", (r) => requests.push(r.url()));
  await page.setInputFiles("#rhythm-file", exampleTable);
  await page.setInputFiles("#song-files", path.join(root, "examples", "EXAMPLE.SEQ"));
  await waitIdle(page);
  assert.deepEqual(served.filter((u) => SYNTH_FILES.includes(u) || u === "/player.js"), [], "the player loaded before play");

  const r = row(page, "EXAMPLE.SEQ");
  const playButton = r.getByRole("button", { name: "Play" });
  assert.equal(await playButton.count(), 1);
  await playButton.click();
  await page.waitForFunction(() => document.body.dataset.player === "playing", null, { timeout: 30000 });
  for (const f of ["/player.js", ...SYNTH_FILES]) assert.ok(served.includes(f), `${f} was not loaded`);

  // Samples that are not silence reach the speakers' node.
  const peak = await page.waitForFunction(() => {
    const p = self.SQRP_PLAYER.peak();
    return p > 0.01 && p;
  }, null, { timeout: 10000, polling: 50 });
  assert.ok((await peak.jsonValue()) <= 1);
  assert.equal(await page.evaluate(() => self.SQRP_PLAYER.state()), "running");

  const position = async () => r.evaluate((tr) => [Number(tr.querySelector("progress.position").value), tr.querySelector(".player .time").textContent]);
  await page.waitForFunction(() => document.querySelector('#rows tr[data-path="EXAMPLE.SEQ"] progress.position')?.value > 0);
  const [p1, t1] = await position();
  await page.waitForTimeout(1200);
  const [p2, t2] = await position();
  assert.ok(p2 > p1 && p2 < 1, `the position went from ${p1} to ${p2}`);
  assert.match(t1, /^\d:\d\d \/ \d:\d\d$/);
  assert.notEqual(t1, t2);
  // The song's length: four bars of 4/4 at 120 beats a minute.
  assert.equal(t1.split(" / ")[1], "0:08");
  assert.equal(t2.split(" / ")[1], "0:08");
  await shot(page, "playing-en", { fullPage: true });

  await r.getByRole("button", { name: "Stop" }).click();
  await page.waitForFunction(() => document.body.dataset.player === "stopped");
  assert.equal(await page.evaluate(() => self.SQRP_PLAYER.state()), "suspended");
  assert.equal(await r.locator("progress.position").count(), 0);
  assert.equal(await r.getByRole("button", { name: "Play" }).count(), 1);
  assert.equal(await page.evaluate(async () => (await self.SQRP_PLAYER.position()).playing), false);

  // Once loaded it plays again at once, and stops by itself at the end; the
  // labels are Japanese in Japanese.
  await page.selectOption("#lang", "ja");
  await r.getByRole("button", { name: "再生" }).click();
  await page.waitForFunction(() => document.body.dataset.player === "playing", null, { timeout: 10000 });
  assert.equal(await r.getByRole("button", { name: "停止" }).count(), 1);
  await page.waitForFunction(() => document.body.dataset.player === "stopped", null, { timeout: 20000 });
  assert.equal(await r.getByRole("button", { name: "再生" }).count(), 1);
  assert.equal(served.filter((u) => u === "/synth/TimGM6mb.sf2").length, 1, "the SoundFont was loaded twice");

  assert.deepEqual(requests.filter((u) => !u.startsWith(origin + "/") && !u.startsWith("blob:") && !u.startsWith("data:")), []);
  await context.close();
});

test("a SoundFont that cannot be loaded is said, and the next press of play tries again", async () => {
  const { context, page } = await openPage();
  await page.setInputFiles("#song-files", path.join(root, "examples", "EXAMPLE.SEQ"));
  await waitIdle(page);
  let refuse = true;
  // On the context: the service worker's fetches are the ones that reach the network.
  await context.route("**/synth/TimGM6mb.sf2", (route) => (refuse ? route.fulfill({ status: 503, body: "" }) : route.continue()));
  const r = row(page, "EXAMPLE.SEQ");
  await r.getByRole("button", { name: "Play" }).click();
  await page.waitForFunction(() => document.body.dataset.player === "failed", null, { timeout: 30000 });
  assert.equal(await page.locator("#progress-text").textContent(), "The song cannot be played: the SoundFont could not be loaded (503)");
  assert.equal(await r.getByRole("button", { name: "Play" }).count(), 1);
  refuse = false;
  await r.getByRole("button", { name: "Play" }).click();
  await page.waitForFunction(() => document.body.dataset.player === "playing", null, { timeout: 30000 });
  await r.getByRole("button", { name: "Stop" }).click();
  await page.waitForFunction(() => document.body.dataset.player === "stopped");
  await context.close();
});

test("the first load stays within 1 MB and asks nothing of another origin", async () => {
  const at = servedBytes.length;
  const urls = [];
  const { context, page } = await openPage({ onRequest: (u) => urls.push(u) });
  // What the server sent until the page was ready, counted from its side.
  const firstLoad = servedBytes.slice(at);
  const bytes = firstLoad.reduce((sum, [, n]) => sum + n, 0);
  console.log(`# first load: ${bytes} bytes in ${firstLoad.length} files: ${firstLoad.map(([u, n]) => `${u} ${n}`).join(", ")}`);
  assert.ok(bytes <= 1000 * 1000, `the first load is ${bytes} bytes`);
  assert.ok(firstLoad.some(([u]) => u === "/sqrp.wasm"));
  assert.ok(!firstLoad.some(([u]) => u.startsWith("/synth/") || u === "/player.js"));
  const origin = new URL(base).origin;
  assert.ok(urls.length >= firstLoad.length && urls.every((u) => u.startsWith(origin + "/")), urls.join(" "));
  await context.close();
});
