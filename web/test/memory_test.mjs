// What a large disk and a long session ask of the page, in a real browser: a
// hard-disk image of hundreds of MB is read in pieces (never whole) and
// converts to the bytes of `sqrp --batch IMAGE`; "Clear" gives back what the
// rows held (object URLs, the worker's memory) and the page converts on
// afterwards; the "Read me" link opens a page that shows the README's text.
//
// Usage: node test/memory_test.mjs PATH/TO/sqrp   (web/ci.sh runs it)
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {
  root, dist, shot, exampleSong, exampleTable, warningSong, scratch, openPage, waitIdle, linkBytes, row, rowFacts,
  useBrowser, native, defaultTable,
} from "./harness.mjs";
import { hardDiskImage, nativeBatch, expectZipEqualsBatch } from "./native_batch.mjs";

useBrowser();

const rowPaths = (page) => page.locator("#rows tr").evaluateAll((trs) => trs.map((tr) => tr.dataset.path));

test("a hard-disk image of 300 MB is read in pieces, and its zip is `sqrp --batch IMAGE`", async () => {
  const dir = fs.mkdtempSync(path.join(scratch, "hdd-"));
  const name = "BIG.NHD";
  const image = path.join(dir, name);
  hardDiskImage(image, {
    "MUSIC/SONG1.SEQ": exampleSong,
    "MUSIC/RHYTHM.TBL": fs.readFileSync(exampleTable),
    // 40 MB of data before the last song, so that it lies far into the disk.
    "FILL.DAT": Buffer.alloc(40 << 20, 0x5a),
    "LATE/WARN.SEQ": warningSong(),
  }, 300);
  const size = fs.statSync(image).size;
  assert.ok(size > 300e6, `the image is ${size} bytes`);
  const { context, page, lateRequests } = await openPage();
  await page.setInputFiles("#song-files", image);
  await waitIdle(page);
  await shot(page, "hard-disk-en", { fullPage: true });
  const at = (inner) => `${name}::${inner}`;
  assert.deepEqual(await rowPaths(page), [at("LATE/WARN.SEQ"), at("MUSIC/SONG1.SEQ")]);
  assert.equal((await rowFacts(page, at("MUSIC/SONG1.SEQ"))).status, "converted");
  assert.equal((await rowFacts(page, at("LATE/WARN.SEQ"))).status, "warnings");
  // The reader asked for the boot sectors, the FAT, the folders and the
  // files: a few MB of the 300, never the whole image.
  const read = Number(await page.evaluate(() => document.body.dataset.imageBytesRead));
  assert.ok(read > 0 && read < 16 << 20, `the worker read ${read} bytes of ${size}`);
  const want = nativeBatch(dir, [name]);
  assert.deepEqual(Object.keys(want).sort(), ["BIG/LATE/WARN.MID", "BIG/LATE/WARN.RCP", "BIG/MUSIC/SONG1.MID", "BIG/MUSIC/SONG1.RCP"]);
  await expectZipEqualsBatch(page, want);
  assert.deepEqual(lateRequests(), []);
  await context.close();
});

// Counts the object URLs the page holds and the workers it has ended.
function watchMemory() {
  const live = new Set();
  const made = URL.createObjectURL.bind(URL), revoke = URL.revokeObjectURL.bind(URL);
  URL.createObjectURL = (x) => { const u = made(x); live.add(u); return u; };
  URL.revokeObjectURL = (u) => { live.delete(u); revoke(u); };
  let ended = 0;
  const end = Worker.prototype.terminate;
  Worker.prototype.terminate = function () { ++ended; return end.call(this); };
  window.sqrpMemory = () => ({ urls: live.size, ended });
}

test("Clear gives back the rows' files and the worker's memory; the page converts on afterwards", async () => {
  const dir = fs.mkdtempSync(path.join(scratch, "clear-"));
  const songs = ["A.SEQ", "B.SEQ", "C.SEQ"].map((n) => path.join(dir, n));
  for (const f of songs) fs.writeFileSync(f, exampleSong);
  const { context, page } = await openPage({ init: watchMemory });
  await page.setInputFiles("#song-files", songs);
  await waitIdle(page);
  // A link has its file's URL once reached: each row's RCP and MIDI file,
  // then the zip.
  assert.equal((await page.evaluate(() => window.sqrpMemory())).urls, 0);
  for (const a of await page.locator(".files a").all()) await a.focus();
  assert.equal((await page.evaluate(() => window.sqrpMemory())).urls, 6);
  await page.click("#download-all");
  assert.equal((await page.evaluate(() => window.sqrpMemory())).urls, 7);
  await page.click("#clear");
  assert.deepEqual(await rowPaths(page), []);
  assert.deepEqual(await page.evaluate(() => window.sqrpMemory()), { urls: 0, ended: 1 });
  assert.equal(await page.locator("#clear").isDisabled(), true);
  // The fresh worker converts as the first did.
  await page.setInputFiles("#song-files", songs[0]);
  await waitIdle(page);
  assert.deepEqual(await rowPaths(page), ["A.SEQ"]);
  const want = native(exampleSong, defaultTable);
  assert.ok((await linkBytes(row(page, "A.SEQ").locator("a.rcp"))).bytes.equals(want.rcp));
  assert.ok((await linkBytes(row(page, "A.SEQ").locator("a.mid"))).bytes.equals(want.mid));
  await context.close();
});

test("the Read me link opens the README as a page that names its character set", async () => {
  const { context, page } = await openPage();
  const html = fs.readFileSync(path.join(dist, "README.html"));
  // A server that names no character set (as many static servers do for
  // .html) still gets UTF-8: the page says so itself.
  await context.route("**/README.html", (r) => r.fulfill({ status: 200, contentType: "text/html", body: html }));
  await page.click("a[data-t=readme]");
  await page.waitForURL(/README\.html$/);
  assert.equal(await page.evaluate(() => document.characterSet), "UTF-8");
  const heading = fs.readFileSync(path.join(root, "README.md"), "utf8").split("\n")[0].replace(/^# /, "");
  assert.equal(await page.locator("h1").first().textContent(), heading);
  assert.match(heading, /芸達者/);
  // Rendered, not shown as Markdown: headings and code blocks are elements.
  assert.ok((await page.locator("h2").count()) > 3);
  assert.ok((await page.locator("pre code").count()) > 0);
  assert.equal(await page.locator("body").evaluate((b) => b.textContent.includes("\n## ")), false);
  await shot(page, "readme-en");
  await context.close();
});
