"""sqrp.DiskImage: the entries of a PC-98 disk image and their bytes, the
songs in it converting to the files the program's --batch writes, names
that could leave a folder listed only as problems, and bytes that are no
image raising sqrp.ImageError (a ValueError) with the reason, also as the
program's message in both languages. The images are 1.44 MB FAT12
floppies written here entry by entry."""
import os
import pathlib
import subprocess
import sys

import pytest

import sqrp

SOURCE = pathlib.Path(os.environ["SQRP_SOURCE_DIR"])
BINARY = os.environ["SQRP_BINARY"]
SONG = (SOURCE / "examples/EXAMPLE.SEQ").read_bytes()
TABLE = (SOURCE / "examples/rhythm.tbl").read_bytes()

SECTOR = 512
SECTORS = 2880
ROOT_ENTRIES = 224
FAT_SECTORS = 9
DATA_SECTOR = 1 + 2 * FAT_SECTORS + ROOT_ENTRIES * 32 // SECTOR  # cluster 2


def file(name, data, long_name="", size=None):
    """A file entry; SIZE, when given, is stored in place of the data's."""
    return {"name": name, "data": data, "long": long_name, "size": len(data) if size is None else size}


def folder(name, children, long_name=""):
    return {"name": name, "children": children, "long": long_name}


def long_entries(long_name, short):
    """The VFAT pieces of LONG_NAME, last piece first, as they precede SHORT."""
    check = 0
    for c in short:
        check = (((check & 1) << 7) + (check >> 1) + c) & 0xFF
    units = long_name.encode("utf-16-le")
    units += b"\0\0" if len(units) % 26 else b""
    units += b"\xff" * (-len(units) % 26)
    pieces = [units[i:i + 26] for i in range(0, len(units), 26)]
    out = b""
    for n in range(len(pieces), 0, -1):
        p = pieces[n - 1]
        seq = n | (0x40 if n == len(pieces) else 0)
        out += bytes([seq]) + p[0:10] + b"\x0f\x00" + bytes([check]) + p[10:22] + b"\0\0" + p[22:26]
    return out


def make_image(root):
    """A 1.44 MB raw floppy holding ROOT, each chain laid out contiguously."""
    image = bytearray(SECTORS * SECTOR)
    image[0:3] = b"\xeb\x3c\x90"
    image[3:11] = b"SQRPTEST"
    image[11:28] = (SECTOR.to_bytes(2, "little") + b"\x01" + (1).to_bytes(2, "little") + b"\x02" +
                    ROOT_ENTRIES.to_bytes(2, "little") + SECTORS.to_bytes(2, "little") + b"\xf0" +
                    FAT_SECTORS.to_bytes(2, "little") + (18).to_bytes(2, "little") + (2).to_bytes(2, "little"))
    image[510:512] = b"\x55\xaa"
    fat = {0: 0xFF0, 1: 0xFFF}
    next_cluster = [2]

    def entry(short, attr, cluster, size):
        return short + bytes([attr]) + bytes(14) + cluster.to_bytes(2, "little") + size.to_bytes(4, "little")

    def store(data):
        if not data:
            return 0
        count = -(-len(data) // SECTOR)
        first = next_cluster[0]
        for k in range(count):
            fat[first + k] = first + k + 1 if k + 1 < count else 0xFFF
        at = (DATA_SECTOR + first - 2) * SECTOR
        image[at:at + len(data)] = data
        next_cluster[0] += count
        return first

    def directory(entries, own=None, parent=0):
        """The entries' bytes; a folder's own records first when OWN is its cluster."""
        out = b""
        if own is not None:
            out += entry(b".          ", 0x10, own, 0) + entry(b"..         ", 0x10, parent, 0)
        for e in entries:
            short = e["name"].ljust(11).encode("ascii")
            if e["long"]:
                out += long_entries(e["long"], short)
            if "children" in e:
                size = 32 * (2 + sum(1 + (len(c["long"]) + 12) // 13 * bool(c["long"]) for c in e["children"]))
                count = -(-size // SECTOR)
                first = next_cluster[0]
                next_cluster[0] += count
                body = directory(e["children"], first, own or 0)
                for k in range(count):
                    fat[first + k] = first + k + 1 if k + 1 < count else 0xFFF
                at = (DATA_SECTOR + first - 2) * SECTOR
                image[at:at + len(body)] = body
                out += entry(short, 0x10, first, 0)
            else:
                out += entry(short, 0x20, store(e["data"]), e["size"])
        return out

    root_bytes = directory(root)
    at = (1 + 2 * FAT_SECTORS) * SECTOR
    image[at:at + len(root_bytes)] = root_bytes
    table = bytearray(FAT_SECTORS * SECTOR)
    for c, v in fat.items():
        o = c * 3 // 2
        if c % 2 == 0:
            table[o] = v & 0xFF
            table[o + 1] = (table[o + 1] & 0xF0) | (v >> 8)
        else:
            table[o] = (table[o] & 0x0F) | ((v & 0x0F) << 4)
            table[o + 1] = v >> 4
    for k in range(2):
        at = (1 + k * FAT_SECTORS) * SECTOR
        image[at:at + len(table)] = table
    return bytes(image)


RCP = b"RCM-PC98V2.0(C)COME ON MUSIC\r\n"


def song_image():
    return make_image([
        folder("MUSIC", [file("OPENING SEQ", SONG), file("BGM     RCP", RCP)]),
        file("SONG~1  SEQ", SONG, "Long name.seq"),
        file("EMPTY   TXT", b""),
        folder("UP", [file("A       SEQ", b"a")], ".."),
    ])


def test_entries_say_what_each_file_is_and_read_gives_its_bytes():
    disk = sqrp.DiskImage(song_image(), "SONGS.HDM")
    entries = disk.entries()
    assert [(e.path, e.folder, e.size) for e in entries] == [
        ("MUSIC", True, 0), ("MUSIC/OPENING.SEQ", False, len(SONG)), ("MUSIC/BGM.RCP", False, len(RCP)),
        ("Long name.seq", False, len(SONG)), ("EMPTY.TXT", False, 0)]
    assert [e.path_bytes for e in entries] == [b"MUSIC", b"MUSIC/OPENING.SEQ", b"MUSIC/BGM.RCP", b"SONG~1.SEQ",
                                               b"EMPTY.TXT"]
    assert [(e.song, e.rcp_family) for e in entries] == [
        (False, False), (True, False), (False, True), (True, False), (False, False)]
    assert all(e.damage == "" for e in entries)
    assert entries[1].read() == SONG
    assert entries[2].read() == RCP
    assert entries[4].read() == b""
    with pytest.raises(ValueError, match="a folder"):
        entries[0].read()
    assert [e.path for e in disk.songs()] == ["MUSIC/OPENING.SEQ", "Long name.seq"]


def test_a_folder_named_dot_dot_is_a_problem_and_no_entry():
    disk = sqrp.DiskImage(song_image())
    assert not any(".." in e.path.split("/") or e.path.startswith("UP") for e in disk.entries())
    assert len(disk.problems) == 1
    assert 'UP: its name is "." or ".."' in disk.problems[0]


def test_a_song_whose_chain_is_shorter_than_its_size_is_damaged_and_read_says_why():
    disk = sqrp.DiskImage(make_image([file("SHORT   SEQ", SONG[:600], size=5000), file("WHOLE   SEQ", SONG)]))
    short, whole = disk.songs()
    assert (short.path, short.size, whole.path, whole.damage) == ("SHORT.SEQ", 5000, "WHOLE.SEQ", "")
    assert short.damage != ""
    with pytest.raises(ValueError) as e:
        short.read()
    assert str(e.value) == "SHORT.SEQ: " + short.damage
    assert whole.read() == SONG


def test_entries_keep_the_image_and_its_bytes_alive():
    songs = sqrp.DiskImage(bytes(song_image())).songs()
    import gc
    gc.collect()
    assert songs[0].read() == SONG


def test_every_song_converts_to_the_file_the_batch_writes(tmp_path):
    image = song_image()
    (tmp_path / "SONGS.HDM").write_bytes(image)
    (tmp_path / "rhythm.tbl").write_bytes(TABLE)
    run = subprocess.run([BINARY, "--batch", "SONGS.HDM"], cwd=tmp_path, stdin=subprocess.DEVNULL,
                         capture_output=True, env={**os.environ, "SQRP_LANG": "en"})
    # The ".." folder is the batch's one failure, said on the error stream.
    assert run.returncode == 1, run.stdout + run.stderr
    assert run.stderr == (b'A file of the disk image <SONGS.HDM> is damaged. '
                          b'(UP: its name is "." or ".."; it is left out)\n')
    converted = 0
    for entry in sqrp.DiskImage(image, "SONGS.HDM").songs():
        r = sqrp.convert(entry.read(), TABLE, name=entry.path)
        assert r.ok, entry.path
        written = tmp_path / "SONGS" / (entry.path[:-4] + ".RCP")
        assert r.rcp == written.read_bytes(), entry.path
        converted += 1
    assert converted == 2
    assert sorted(str(p.relative_to(tmp_path)) for p in tmp_path.rglob("*.RCP")) == [
        "SONGS/Long name.RCP", "SONGS/MUSIC/OPENING.RCP"]


@pytest.mark.parametrize("data, name", [
    (b"j" * 3000, "J.D88"),
    (b"", ""),
    (SONG, "SONG.SEQ"),
    (bytes(SECTORS * SECTOR // 2), "HALF.HDM"),
])
def test_bytes_that_are_no_image_raise_value_error_with_the_reason(data, name):
    with pytest.raises(ValueError) as e:
        sqrp.DiskImage(data, name)
    assert str(e.value) != ""


def test_wrong_arguments_raise_type_error():
    with pytest.raises(TypeError):
        sqrp.DiskImage("not bytes")
    with pytest.raises(TypeError):
        sqrp.DiskImage()


def readme_image_example():
    """The README's Python block that converts every song of a disk image."""
    text = (SOURCE / "README.md").read_text(encoding="utf-8")
    blocks = [b.split("```", 1)[0] for b in text.split("```python\n")[1:]]
    found = [b for b in blocks if "sqrp.DiskImage(" in b]
    assert len(found) == 1, "the README shows one Python example over a disk image"
    return found[0]


def test_the_readmes_example_writes_what_the_batch_writes(tmp_path):
    image = song_image()
    for side in ("batch", "example"):
        (tmp_path / side).mkdir()
        (tmp_path / side / "SONGS.HDM").write_bytes(image)
    run = subprocess.run([BINARY, "--batch", "SONGS.HDM", "--smf"], cwd=tmp_path / "batch",
                         stdin=subprocess.DEVNULL, capture_output=True)
    assert run.returncode == 1, run.stdout + run.stderr  # the ".." folder
    (tmp_path / "example.py").write_text(readme_image_example(), encoding="utf-8")
    ran = subprocess.run([sys.executable, str(tmp_path / "example.py"), "SONGS.HDM"], cwd=tmp_path / "example",
                         stdin=subprocess.DEVNULL, capture_output=True, env=os.environ)
    assert ran.returncode == 0, ran.stderr
    title = sqrp.convert(SONG).title
    assert title
    assert ran.stdout.decode().splitlines() == [
        'damaged: UP: its name is "." or ".."; it is left out', "MUSIC/OPENING.SEQ " + title,
        "Long name.seq " + title]

    def written(side):
        root = tmp_path / side / "SONGS"
        return {str(p.relative_to(root)): p.read_bytes() for p in root.rglob("*") if p.is_file()}

    batch = written("batch")
    assert sorted(batch) == ["Long name.MID", "Long name.RCP", "MUSIC/OPENING.MID", "MUSIC/OPENING.RCP"]
    assert written("example") == batch


def program_errors(tmp_path, words, language):
    """The program's error stream for WORDS in LANGUAGE, as UTF-8 text."""
    env = {**os.environ, "SQRP_LANG": language, "SQRP_CONSOLE_ENCODING": "utf-8", "NO_COLOR": "1"}
    run = subprocess.run([BINARY, *words], cwd=tmp_path, stdin=subprocess.DEVNULL, capture_output=True, env=env)
    return run.stderr.decode("utf-8")


def test_reasons_are_the_programs_messages_in_both_languages(tmp_path):
    junk = b"j" * 3000
    short_image = make_image([file("SHORT   SEQ", SONG[:600], size=5000), file("WHOLE   SEQ", SONG)])
    (tmp_path / "J.D88").write_bytes(junk)
    (tmp_path / "SHORT.HDM").write_bytes(short_image)
    (tmp_path / "SONGS.HDM").write_bytes(song_image())

    with pytest.raises(sqrp.ImageError) as opened:
        sqrp.DiskImage(junk, "J.D88")
    assert isinstance(opened.value, ValueError)
    refused = opened.value.message
    assert (refused.kind, refused.id) == ("error", "image_bad_header")
    assert refused.text_ja == "ディスクイメージ<J.D88>を読めません。(D88のヘッダーが壊れています)\n"

    disk = sqrp.DiskImage(short_image, "SHORT.HDM")
    short, whole = disk.songs()
    assert whole.damage_message is None
    damage = short.damage_message
    assert damage.id == "image_file_damaged"
    with pytest.raises(sqrp.ImageError) as read:
        short.read()
    assert (read.value.message.text_ja, read.value.message.text_en) == (damage.text_ja, damage.text_en)

    songs = sqrp.DiskImage(song_image(), "SONGS.HDM")
    assert [m.id for m in songs.problem_messages] == ["image_file_damaged"]

    for language in ("ja", "en"):
        text = "text_" + language
        assert program_errors(tmp_path, ["--list", "J.D88"], language) == getattr(refused, text)
        assert getattr(damage, text) in program_errors(tmp_path, ["SHORT.HDM::SHORT.SEQ"], language)
        assert program_errors(tmp_path, ["--list", "SONGS.HDM"], language) == "".join(
            getattr(m, text) for m in songs.problem_messages)
