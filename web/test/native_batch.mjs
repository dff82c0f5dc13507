// What the tests of folders and disk images share: FAT images made with
// mkfs.fat and mtools, the native `sqrp --batch` run on a copy of a folder,
// and the page's zip compared with what the batch made.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { unzipSync } from "fflate";
import { sqrp, scratch, download } from "./harness.mjs";

// --- disk images made with the FAT tools ------------------------------------

const toolPath = `${process.env.PATH}:/usr/sbin:/sbin`;
export function run(tool, args) {
  const r = spawnSync(tool, args, { env: { ...process.env, PATH: toolPath, MTOOLS_SKIP_CHECK: "1" }, encoding: "utf8" });
  assert.equal(r.status, 0, `${tool} ${args.join(" ")}: ${r.error || r.stderr}`);
}

// A 1.44 MB raw image (.hdm) holding `files` ({"MUSIC/SONG1.SEQ": bytes}),
// folders made on the way; names mtools cannot keep as 8.3 get long names.
export function fatImage(file, files) {
  run("mkfs.fat", ["-C", file, "1440"]);
  const made = new Set();
  for (const [inner, bytes] of Object.entries(files)) {
    const parts = inner.split("/");
    for (let k = 1; k < parts.length; ++k) {
      const dir = parts.slice(0, k).join("/");
      if (!made.has(dir)) run("mmd", ["-i", file, `::${dir}`]);
      made.add(dir);
    }
    const src = path.join(fs.mkdtempSync(path.join(scratch, "put-")), "f");
    fs.writeFileSync(src, bytes);
    run("mcopy", ["-i", file, src, `::${inner}`]);
  }
}

// Copies `names` (files or folders of `from`) into a new folder, runs
// `sqrp --batch NAMES --smf ARGS` there and returns the files it made or
// wrote anew (an output over a file of the same name), by path relative to
// that folder.
export function nativeBatch(from, names, args = []) {
  const dir = fs.mkdtempSync(path.join(scratch, "batch-"));
  for (const n of names) fs.cpSync(path.join(from, n), path.join(dir, n), { recursive: true });
  const before = new Map(listFiles(dir).map((f) => [f, fs.readFileSync(path.join(dir, f))]));
  const r = spawnSync(sqrp, ["--batch", ...names, "--smf", ...args], { cwd: dir, stdio: ["ignore", "pipe", "pipe"], timeout: 60000 });
  assert.ok(r.status === 0 || r.status === 1, `sqrp --batch: ${r.stderr}`);
  const out = {};
  for (const f of listFiles(dir)) {
    const bytes = fs.readFileSync(path.join(dir, f));
    if (!before.has(f) || !before.get(f).equals(bytes)) out[f] = bytes;
  }
  return out;
}

export function listFiles(dir, prefix = "") {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? listFiles(path.join(dir, e.name), `${prefix}${e.name}/`) : [`${prefix}${e.name}`]);
}

// The zip's files but its summary equal the native batch's, path for path.
export async function expectZipEqualsBatch(page, want) {
  const zip = await download(page, page.locator("#download-all"));
  const entries = unzipSync(new Uint8Array(zip.bytes));
  delete entries["summary.txt"];
  assert.deepEqual(Object.keys(entries).sort(), Object.keys(want).sort());
  for (const [name, bytes] of Object.entries(want)) assert.ok(Buffer.from(entries[name]).equals(bytes), `${name} differs from the batch's`);
}

