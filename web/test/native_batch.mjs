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
  putFiles(file, files);
}

// Copies `files` into the FAT volume `file`, folders made on the way.
function putFiles(file, files) {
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


// A PC-98 hard disk as an NHD image of about `mb` MB (8 heads, 17 sectors of
// 512 bytes a track): the IPL's mark, a partition table whose one FAT32
// partition ("SONGS") runs from cylinder 1 to the end, and `files` in it.
// Written sparse, piece by piece: the image is never held in memory whole.
export function hardDiskImage(file, files, mb) {
  const cylinderBytes = 8 * 17 * 512;
  const cylinders = Math.ceil((mb << 20) / cylinderBytes);
  const volume = `${file}.part`;
  fs.rmSync(volume, { force: true });
  run("mkfs.fat", ["-C", volume, String(((cylinders - 1) * cylinderBytes) / 1024), "-S", "512", "-s", "1", "-F", "32",
    "-h", String(8 * 17), "-g", "8/17", "-M", "0xF8", "-n", "HDD", "--invariant", "-a", "-I"]);
  putFiles(volume, files);
  const header = Buffer.alloc(512);
  header.write("T98HDDIMAGE.R0", 0, "latin1");
  header.writeUInt32LE(512, 0x110);
  header.writeUInt32LE(cylinders, 0x114);
  header.writeUInt16LE(8, 0x118);
  header.writeUInt16LE(17, 0x11a);
  header.writeUInt16LE(512, 0x11c);
  const first = Buffer.alloc(1024);
  first.write("\xEB\x0A\x90\x90IPL1", 0, "latin1");
  first[512] = 0xa0;  // mid: a bootable DOS partition
  first[513] = 0xa1;  // sid: DOS
  first.writeUInt16LE(1, 512 + 6);
  first.writeUInt16LE(1, 512 + 10);
  first.writeUInt16LE(cylinders - 1, 512 + 14);
  first.write("SONGS".padEnd(16, " "), 512 + 16, "latin1");
  const out = fs.openSync(file, "w");
  fs.writeSync(out, header, 0, header.length, 0);
  fs.writeSync(out, first, 0, first.length, 512);
  const from = fs.openSync(volume, "r");
  const piece = Buffer.alloc(1 << 20);
  for (let at = 0; ; at += piece.length) {
    const n = fs.readSync(from, piece, 0, piece.length, at);
    if (n === 0) break;
    if (piece.subarray(0, n).some((b) => b !== 0)) fs.writeSync(out, piece, 0, n, 512 + cylinderBytes + at);
  }
  fs.closeSync(from);
  fs.ftruncateSync(out, 512 + cylinders * cylinderBytes);
  fs.closeSync(out);
  fs.rmSync(volume);
}
