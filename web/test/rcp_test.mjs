// RCP-family songs in the page, in a real browser: loose .RCP, .R36 and .G36
// files and those inside a disk image become rows with a MIDI file each, the
// control files their folder holds (in any case) are sent, an RCP beside the
// .SEQ song it is the output of is no row, and the zip holds the bytes of
// `sqrp --batch FOLDER --smf`.
//
// Usage: node test/rcp_test.mjs PATH/TO/sqrp   (web/ci.sh runs it)
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { root, shot, exampleSong, exampleTable, scratch, openPage, waitIdle, linkBytes, row, rowFacts, useBrowser } from "./harness.mjs";
import { fatImage, nativeBatch, expectZipEqualsBatch } from "./native_batch.mjs";

useBrowser();

// The seed songs of the RCP-family reader's fuzz target: one flag byte, then
// the song. The "control-files" ones name SEED.CM6 and SEED.GSD (and the G36
// one SEEDB.GSD for port B).
const seed = (name) => fs.readFileSync(path.join(root, "fuzz/corpus/rcp_family", name)).subarray(1);

// A control file: its header, then setup bytes of 7 bits from a small
// generator (a CM6 setup is 22,601 bytes, a GSD one 2,673).
function controlFile(kind, seedValue) {
  const size = kind === "cm6" ? 0x5849 : 0xa71;
  const bytes = Buffer.alloc(size);
  let x = seedValue;
  for (let i = 0; i < size; ++i) {
    x = (x * 1103515245 + 12345) >>> 0;
    bytes[i] = (x >>> 16) & 0x7f;
  }
  if (kind === "cm6") {
    Buffer.from("COME ON MUSIC\0\0\0R MT-32   ", "latin1").copy(bytes, 0);
    bytes[0x1a] = 0;
    bytes.fill(0x20, 0x40, 0x80);
  } else {
    Buffer.from("COME ON MUSIC\0GS CONTROL 1.0\0", "latin1").copy(bytes, 0);
  }
  return bytes;
}

const rowPaths = (page) => page.locator("#rows tr").evaluateAll((trs) => trs.map((tr) => tr.dataset.path));

test("RCP-family songs of a folder and of a disk image become MIDI rows with their control files, as `sqrp --batch FOLDER --smf`", async () => {
  const dir = fs.mkdtempSync(path.join(scratch, "rcp-"));
  const songs = path.join(dir, "songs");
  fs.mkdirSync(path.join(songs, "gs"), { recursive: true });
  fs.mkdirSync(path.join(songs, "plain"), { recursive: true });
  // A song and the RCP it is the output of: that RCP is no row of its own.
  fs.writeFileSync(path.join(songs, "A.SEQ"), exampleSong);
  fs.copyFileSync(exampleTable, path.join(songs, "rhythm.tbl"));
  fs.writeFileSync(path.join(songs, "A.RCP"), seed("rcp-codes"));
  // Songs naming control files: one found in another case, one exactly, one missing.
  fs.writeFileSync(path.join(songs, "gs", "TUNE.R36"), seed("r36-control-files"));
  fs.writeFileSync(path.join(songs, "gs", "seed.cm6"), controlFile("cm6", 1));
  fs.writeFileSync(path.join(songs, "gs", "SEED.GSD"), controlFile("gsd", 2));
  fs.writeFileSync(path.join(songs, "plain", "THREE.G36"), seed("g36-control-files"));
  fs.writeFileSync(path.join(songs, "plain", "SEED.CM6"), controlFile("cm6", 3));
  fs.writeFileSync(path.join(songs, "plain", "B.RCP"), seed("rcp-codes"));
  // A disk image holding an RCP song and its control file.
  fatImage(path.join(songs, "DISK.hdm"), { "MUSIC/SONG.RCP": seed("rcp-control-files"), "MUSIC/SEED.GSD": controlFile("gsd", 4) });

  const { context, page } = await openPage();
  await page.setInputFiles("#song-folder", songs);
  await waitIdle(page);
  assert.deepEqual(await rowPaths(page), ["songs/A.SEQ", "songs/DISK.hdm::MUSIC/SONG.RCP", "songs/gs/TUNE.R36",
    "songs/plain/B.RCP", "songs/plain/THREE.G36"]);
  assert.match(await page.locator("#skipped").textContent(),
    /RCP files that are outputs of the songs beside them, not played: 1$/);

  const tune = await rowFacts(page, "songs/gs/TUNE.R36");
  assert.deepEqual(tune.files, ["TUNE.MID"], "an RCP-family song makes its MIDI file alone");
  assert.equal(await row(page, "songs/gs/TUNE.R36").locator(".table").textContent(),
    "An RCP-family song, played into a MIDI file; control files sent: seed.cm6, SEED.GSD.");
  // THREE.G36 names SEEDB.GSD and SEED.GSD too, which its folder lacks: each is a warning naming it.
  const three = await rowFacts(page, "songs/plain/THREE.G36");
  assert.equal(three.status, "warnings");
  assert.deepEqual(three.messages.filter((m) => m.id === "rcp_control_file_missing").map((m) => m.text), [
    "Warning! MIDI file: the GSD control file <SEED.GSD> is not there; the song plays without it.",
    "Warning! MIDI file: the GSD B control file <SEEDB.GSD> is not there; the song plays without it."]);
  assert.equal(await row(page, "songs/DISK.hdm::MUSIC/SONG.RCP").locator(".table").textContent(),
    "An RCP-family song, played into a MIDI file; control files sent: SEED.GSD.");
  // Each MIDI file is the command line's, and so is the zip as a whole.
  const want = nativeBatch(dir, ["songs"]);
  assert.ok(want["songs/gs/TUNE.MID"] && want["songs/DISK/MUSIC/SONG.MID"] && !want["songs/plain/B.RCP.MID"]);
  const mid = await linkBytes(row(page, "songs/gs/TUNE.R36").locator(".files a"));
  assert.ok(mid.bytes.equals(want["songs/gs/TUNE.MID"]), "TUNE.MID differs from the batch's");
  await expectZipEqualsBatch(page, want);
  // A row with a MIDI file has its player.
  assert.equal(await row(page, "songs/plain/B.RCP").getByRole("button", { name: "Play" }).count(), 1);
  await shot(page, "rcp-rows", { fullPage: true });
  await context.close();
});

test("an RCP song chosen with its control file plays with it; changing the rhythm table leaves it alone", async () => {
  const dir = fs.mkdtempSync(path.join(scratch, "rcp-chosen-"));
  fs.writeFileSync(path.join(dir, "SONG.RCP"), seed("rcp-control-files"));
  fs.writeFileSync(path.join(dir, "SEED.CM6"), controlFile("cm6", 5));
  const { context, page } = await openPage({ lang: "ja-JP" });
  await page.setInputFiles("#song-files", [path.join(dir, "SONG.RCP"), path.join(dir, "SEED.CM6")]);
  await waitIdle(page);
  assert.equal(await row(page, "SONG.RCP").locator(".table").textContent(),
    "RCP系の曲：MIDIファイルにします。送った制御ファイル：SEED.CM6");
  const want = nativeBatch(dir, ["SONG.RCP", "SEED.CM6"]);
  const first = await linkBytes(row(page, "SONG.RCP").locator(".files a"));
  assert.equal(first.name, "SONG.MID");
  assert.ok(first.bytes.equals(want["SONG.MID"]), "SONG.MID differs from the command line's");
  const conversions = () => row(page, "SONG.RCP").evaluate((tr) => tr.dataset.conversions);
  const before = await conversions();
  await page.setInputFiles("#rhythm-file", exampleTable);
  await waitIdle(page);
  assert.equal(await conversions(), before, "a rhythm table plays no part in an RCP song");
  await context.close();
});
