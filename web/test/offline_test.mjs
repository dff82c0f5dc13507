// The page without a network, in a real browser: after a first visit its
// service worker serves it offline (a reload converts to the native bytes),
// the player's synthesizer and SoundFont are stored only when first played
// and then play offline too, and the page can be installed (its manifest).
//
// Usage: node test/offline_test.mjs PATH/TO/sqrp   (web/ci.sh runs it)
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { root, shot, exampleSong, exampleTable, openPage, waitIdle, linkBytes, row, rowFacts, useBrowser, native, served }
  from "./harness.mjs";

useBrowser();

const example = path.join(root, "examples", "EXAMPLE.SEQ");
const SYNTH_FILES = ["/synth/libfluidsynth.js", "/synth/js-synthesizer.min.js", "/synth/TimGM6mb.sf2"];

// The paths the service worker has stored.
const storedPaths = (page) => page.evaluate(async () => {
  const out = [];
  for (const name of await caches.keys()) {
    for (const r of await (await caches.open(name)).keys()) out.push(new URL(r.url).pathname);
  }
  return out.sort();
});

async function reloadOffline(context, page) {
  await context.setOffline(true);
  const before = served.length;
  await page.reload();
  await page.waitForFunction(() => document.body.dataset.ready === "true", null, { timeout: 30000 });
  return () => served.slice(before);
}

test("after the first visit the page loads and converts without a network", async () => {
  const { context, page } = await openPage();
  const stored = await storedPaths(page);
  for (const f of ["/", "/app.js", "/worker.js", "/sqrp.js", "/sqrp.wasm", "/default_table.js", "/fflate.js", "/manifest.webmanifest"])
    assert.ok(stored.includes(f), `${f} is not stored: ${stored.join(" ")}`);
  // The player is no part of the first load.
  assert.deepEqual(stored.filter((f) => f === "/player.js" || f.startsWith("/synth/")), []);
  const servedOffline = await reloadOffline(context, page);
  assert.equal(await page.evaluate(() => navigator.serviceWorker.controller !== null), true);
  await page.setInputFiles("#rhythm-file", exampleTable);
  await page.setInputFiles("#song-files", example);
  await waitIdle(page);
  await shot(page, "offline-en", { fullPage: true });
  assert.equal((await rowFacts(page, "EXAMPLE.SEQ")).status, "converted");
  const want = native(exampleSong, exampleTable);
  assert.ok((await linkBytes(row(page, "EXAMPLE.SEQ").locator("a.rcp"))).bytes.equals(want.rcp));
  assert.ok((await linkBytes(row(page, "EXAMPLE.SEQ").locator("a.mid"))).bytes.equals(want.mid));
  assert.deepEqual(servedOffline(), [], "the server was asked while offline");
  await context.close();
});

test("the synthesizer and SoundFont are stored on the first play, and then play offline", async () => {
  const { context, page } = await openPage();
  await page.setInputFiles("#song-files", example);
  await waitIdle(page);
  assert.deepEqual((await storedPaths(page)).filter((f) => f.startsWith("/synth/")), []);
  const r = row(page, "EXAMPLE.SEQ");
  await r.getByRole("button", { name: "Play" }).click();
  await page.waitForFunction(() => document.body.dataset.player === "playing", null, { timeout: 30000 });
  await r.getByRole("button", { name: "Stop" }).click();
  await page.waitForFunction(() => document.body.dataset.player === "stopped");
  // Stored as they passed (the worker stores after answering).
  await page.waitForFunction(async () => (await (await caches.open("sqrp-page")).keys())
    .filter((q) => new URL(q.url).pathname.startsWith("/synth/")).length === 3, null, { timeout: 30000 });
  const stored = await storedPaths(page);
  for (const f of ["/player.js", ...SYNTH_FILES]) assert.ok(stored.includes(f), `${f} is not stored`);
  const servedOffline = await reloadOffline(context, page);
  await page.setInputFiles("#song-files", example);
  await waitIdle(page);
  await row(page, "EXAMPLE.SEQ").getByRole("button", { name: "Play" }).click();
  await page.waitForFunction(() => document.body.dataset.player === "playing", null, { timeout: 30000 });
  assert.deepEqual(servedOffline(), []);
  await context.close();
});

test("the manifest names the page, its start and an icon, for installing it", async () => {
  const { context, page } = await openPage();
  const manifest = await page.evaluate(async () => {
    const href = document.querySelector("link[rel=manifest]").href;
    const m = await (await fetch(href)).json();
    const icon = await fetch(new URL(m.icons[0].src, href));
    return { ...m, iconType: icon.headers.get("content-type"), iconOk: icon.ok };
  });
  assert.equal(manifest.short_name, "SQRP");
  assert.equal(manifest.start_url, "./");
  assert.equal(manifest.display, "standalone");
  assert.equal(manifest.icons[0].type, "image/svg+xml");
  assert.equal(manifest.iconOk, true);
  assert.equal(manifest.iconType, "image/svg+xml");
  await context.close();
});
