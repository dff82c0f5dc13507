// The page's speed in Chromium, against the native batch: 200 songs with
// --smf from choosing the folder to the last row, and the zip of 3,000
// songs. Prints the figures (docs/performance.md keeps them); asserts only
// that the work was done, never a time.
//
// Usage: node bench/page_bench.mjs PATH/TO/sqrp   (after web/build.sh)
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { sqrp, exampleSong, scratch, openPage, waitIdle, useBrowser } from "../test/harness.mjs";

useBrowser();

const RUNS = 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// `count` songs, each a little different (a byte of its comment), in a folder.
function songFolder(count) {
  const dir = fs.mkdtempSync(path.join(scratch, "bench-"));
  const songs = path.join(dir, "songs");
  fs.mkdirSync(songs);
  for (let i = 0; i < count; ++i) {
    const song = Buffer.from(exampleSong);
    song[0x20] = 0x30 + (i % 10);
    fs.writeFileSync(path.join(songs, `S${String(i).padStart(4, "0")}.SEQ`), song);
  }
  return { dir, songs };
}

function nativeMs(dir) {
  const times = [];
  for (let k = 0; k < RUNS; ++k) {
    const out = fs.mkdtempSync(path.join(scratch, "native-"));
    fs.cpSync(path.join(dir, "songs"), path.join(out, "songs"), { recursive: true });
    const t0 = performance.now();
    const r = spawnSync(sqrp, ["--batch", "songs", "--smf", "--jobs=1"], { cwd: out, stdio: "ignore" });
    times.push(performance.now() - t0);
    assert.ok(r.status === 0, "the native batch failed");
  }
  return median(times);
}

// Two figures: the page's own, from the choice's change event to the frame
// after the last row is drawn (the page's clock); and the whole as the test
// sees it, from asking playwright to choose the folder to seeing the last
// row, which adds what the harness and the browser take to hand the 200
// files to the page (measured apart, on an input of the page's that nothing
// listens to).
test("200 songs with --smf: the page against `sqrp --batch --smf --jobs=1`", async () => {
  const { dir, songs } = songFolder(200);
  const whole = [], own = [], worker = [], read = [], choosing = [], toEvent = [];
  for (let k = 0; k < RUNS; ++k) {
    const { context, page } = await openPage();
    const t0 = performance.now();
    const epoch0 = performance.timeOrigin + t0;
    await page.setInputFiles("#song-folder", songs);
    await waitIdle(page);
    whole.push(performance.now() - t0);
    await page.waitForFunction(() => document.body.dataset.choiceMs !== undefined);
    own.push(Number(await page.evaluate(() => document.body.dataset.choiceMs)));
    toEvent.push(Number(await page.evaluate(() => document.body.dataset.choiceEpochMs)) - epoch0);
    worker.push(Number(await page.evaluate(() => document.body.dataset.batchMs)));
    read.push(Number(await page.evaluate(() => document.body.dataset.readMs)));
    assert.equal(await page.locator('#rows tr[data-status="converted"]').count(), 200);
    // The same choice made on an input nothing listens to.
    await page.evaluate(() => {
      const input = Object.assign(document.createElement("input"), { type: "file", id: "bench-probe", multiple: true, webkitdirectory: true });
      document.body.append(input);
    });
    const t1 = performance.now();
    await page.setInputFiles("#bench-probe", songs);
    choosing.push(performance.now() - t1);
    await context.close();
  }
  const native = nativeMs(dir);
  const runs = (xs) => xs.map((x) => x.toFixed(0)).join(" ");
  console.log(`# 200 songs --smf, the page's own time from the choice's event to the last row drawn: ` +
    `${median(own).toFixed(0)} ms (runs ${runs(own)}); native --batch --jobs=1 ${native.toFixed(0)} ms (median of ${RUNS}); ` +
    `ratio ${(median(own) / native).toFixed(1)}x`);
  console.log(`# the same seen by the test, from asking to choose to the last row: ${median(whole).toFixed(0)} ms ` +
    `(runs ${runs(whole)}; ratio ${(median(whole) / native).toFixed(1)}x), of which the harness and the browser ` +
    `handing the 200 files to a page that does nothing with them take ${median(choosing).toFixed(0)} ms (runs ${runs(choosing)}), ` +
    `and from asking to the choice's event (the two clocks compared) ${median(toEvent).toFixed(0)} ms (runs ${runs(toEvent)}); ` +
    `reading the files until the last group went to the worker ${median(read)} ms; the worker's batches, first sent to last row, ${median(worker)} ms`);
});

test("the zip of 3,000 songs", async () => {
  const { songs } = songFolder(3000);
  const { context, page } = await openPage();
  await page.setInputFiles("#song-folder", songs);
  await waitIdle(page, 600000);
  assert.equal(await page.locator('#rows tr[data-status="converted"]').count(), 3000);
  const times = [];
  for (let k = 0; k < RUNS; ++k) {
    const [d] = await Promise.all([page.waitForEvent("download"), page.click("#download-all")]);
    await d.path();
    times.push(Number(await page.evaluate(() => document.body.dataset.zipMs)));
  }
  console.log(`# zip of 3,000 songs (6,000 files and the summary): ${median(times)} ms (runs ${times.join(" ")})`);
  await context.close();
});
