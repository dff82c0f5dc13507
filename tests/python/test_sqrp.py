"""The Python module: the program's bytes for generated songs, messages,
the song as data, the default table, and errors as the module documents
them (a song that does not convert is status 1; a wrong argument raises).
Run with SQRP_BINARY (the program) and SQRP_SOURCE_DIR set, and the built
module on PYTHONPATH."""
import os
import pathlib
import random
import subprocess

import pytest

import sqrp

SOURCE = pathlib.Path(os.environ["SQRP_SOURCE_DIR"])
BINARY = os.environ["SQRP_BINARY"]
SONG = (SOURCE / "examples/EXAMPLE.SEQ").read_bytes()
TABLE = (SOURCE / "examples/rhythm.tbl").read_bytes()

FLAGS = [("skip_fb01", "-b"), ("skip_mt32", "-m"), ("skip_tx", "-t"), ("midifile_tempo", "-c"),
         ("no_user_exclusive", "-x"), ("quiet", "-d"), ("smf", "--smf")]


def program(tmp_path, song, options):
    """The program's status and files for SONG with the example table."""
    (tmp_path / "SONG.SEQ").write_bytes(song)
    (tmp_path / "rhythm.tbl").write_bytes(TABLE)
    for f in ("OUT.RCP", "OUT.MID"):
        (tmp_path / f).unlink(missing_ok=True)
    words = [BINARY, "SONG.SEQ", "OUT.RCP", "-f", "rhythm.tbl"] + [w for k, w in FLAGS if options.get(k)]
    run = subprocess.run(words, cwd=tmp_path, stdin=subprocess.DEVNULL, capture_output=True)
    read = lambda f: (tmp_path / f).read_bytes() if (tmp_path / f).exists() else b""
    return run.returncode, read("OUT.RCP"), read("OUT.MID")


def mutated(rng):
    song = bytearray(SONG)
    for _ in range(rng.randint(0, 6)):
        song[rng.randrange(3, len(song))] = rng.randrange(256)
    if rng.randrange(10) == 0:
        del song[rng.randrange(len(song) + 1):]
    return bytes(song)


def test_generated_songs_give_the_programs_bytes(tmp_path):
    rng = random.Random(3206)
    converted = 0
    for i in range(200):
        song = mutated(rng)
        options = {k: rng.random() < 0.4 for k, _ in FLAGS}
        r = sqrp.convert(song, TABLE, **options)
        status, rcp, midi = program(tmp_path, song, options)
        assert r.status == status, f"song {i}"
        if status == 0:
            converted += 1
            assert r.rcp == rcp, f"song {i}"
            assert r.midi == (midi if options["smf"] else b""), f"song {i}"
    assert converted > 60


def test_the_result_holds_the_song_as_data():
    r = sqrp.convert(SONG, TABLE, smf=True)
    assert r.ok and r.status == 0
    assert r.rcp.startswith(b"RCM-PC98V2.0(C)COME ON MUSIC\r\n")
    assert r.midi.startswith(b"MThd")
    assert r.title == "サンプル曲 Example Song"
    assert r.title_bytes == "サンプル曲 Example Song".encode("cp932")
    assert len(r.comment_lines) == 9 and len(r.comment_line_bytes) == 9
    assert all(len(b) == 29 for b in r.comment_line_bytes)
    # The numbers are those of the RCP header written.
    assert (r.timebase, r.tempo, r.key) == (r.rcp[0x1C0], r.rcp[0x1C1], r.rcp[0x1C4])
    assert r.beat == (r.rcp[0x1C2], r.rcp[0x1C3])
    assert [t.number for t in r.tracks] == list(range(1, 19))
    assert all(t.events >= 1 for t in r.tracks)


def test_messages_have_kind_id_texts_and_place():
    song = bytearray(SONG)
    r = sqrp.convert(bytes(song), TABLE)
    ids = [m.id for m in r.messages]
    assert "title" in ids
    title = r.messages[ids.index("title")]
    assert title.kind == "progress"
    assert title.text_en == "\x1b[43mTitle: サンプル曲 Example Song\n"
    assert title.text_ja == "\x1b[43mタイトル：サンプル曲 Example Song\n"
    assert (title.track, title.measure) == (0, 0)
    assert all(m.kind != "progress" for m in sqrp.convert(SONG, TABLE, quiet=True).messages)


def test_without_a_table_the_default_is_used_and_said_so():
    r = sqrp.convert(SONG, quiet=True)
    assert r.ok
    assert [(m.kind, m.id) for m in r.messages] == [("notice", "rhythm_table_bundled")]
    assert r.rcp == sqrp.convert(SONG, (SOURCE / "data/rhythm.tbl").read_bytes(), quiet=True).rcp
    assert sqrp.default_rhythm_table() == (SOURCE / "data/rhythm.tbl").read_bytes()


@pytest.mark.parametrize("song, table, error", [
    (SONG, b"", "rhythm_table_empty"),
    (SONG, b"Kick 3 36 x\n", "rhythm_table_syntax"),
    (b"not a song" * 80, TABLE, "not_seq_file"),
    (b"SEQ", TABLE, "song_too_short"),
])
def test_a_song_that_does_not_convert_is_status_one_with_its_reason(song, table, error):
    r = sqrp.convert(song, table, smf=True)
    assert r.status == 1 and not r.ok
    assert r.midi == b""
    assert error in [m.id for m in r.messages if m.kind == "error"]


def test_program_tables_by_track(tmp_path):
    table = b"".join(b"%d\n" % (127 - k) for k in range(128))
    r = sqrp.convert(SONG, TABLE, {1: table, 4: table})
    assert r.ok
    (tmp_path / "SONG.SEQ").write_bytes(SONG)
    (tmp_path / "rhythm.tbl").write_bytes(TABLE)
    (tmp_path / "prog.tbl").write_bytes(table)
    run = subprocess.run([BINARY, "SONG.SEQ", "OUT.RCP", "-f", "rhythm.tbl", "-p1=prog.tbl", "-p4=prog.tbl"],
                         cwd=tmp_path, stdin=subprocess.DEVNULL, capture_output=True)
    assert run.returncode == 0, run.stderr
    assert r.rcp == (tmp_path / "OUT.RCP").read_bytes()
    short = sqrp.convert(SONG, TABLE, {3: b"1\n"})
    assert short.status == 1 and short.messages[-1].id == "program_table_short"


@pytest.mark.parametrize("call, exception", [
    (lambda: sqrp.convert("a str, not bytes", TABLE), TypeError),
    (lambda: sqrp.convert(SONG, "a str table"), TypeError),
    (lambda: sqrp.convert(SONG, TABLE, {0: b"1\n"}), ValueError),
    (lambda: sqrp.convert(SONG, TABLE, {9: b"1\n"}), ValueError),
    (lambda: sqrp.convert(SONG, TABLE, True), TypeError),
])
def test_wrong_arguments_raise(call, exception):
    with pytest.raises(exception):
        call()


def test_version_is_the_programs():
    out = subprocess.run([BINARY, "--version"], capture_output=True, stdin=subprocess.DEVNULL, text=True).stdout
    assert out == f"sqrp {sqrp.__version__}\n"


# RCP-family songs: the seed songs of the reader's fuzz target (one flag
# byte, then the song), each layout, with and without control files.
SEEDS = {p.name: p.read_bytes()[1:] for p in sorted((SOURCE / "fuzz/corpus/rcp_family").iterdir())}
LAYOUT_FILE = {"rcp": "SONG.RCP", "r36": "SONG.R36", "g36": "SONG.G36"}


def control_file(kind, seed, size):
    """A CM6 or GSD control file: its header, then random 7-bit setup bytes."""
    rng = random.Random(seed)
    body = bytearray(rng.randrange(128) for _ in range(size))
    if kind == "cm6":
        head = b"COME ON MUSIC\0\0\0R MT-32   "
        body[0:len(head)] = head
        body[0x1A] = 0
        body[0x40:0x80] = b" " * 0x40
    else:
        head = b"COME ON MUSIC\0GS CONTROL 1.0\0"
        body[0:len(head)] = head
    return bytes(body)


CONTROL = {"cm6": control_file("cm6", 1, 0x5849), "gsd": control_file("gsd", 2, 0xA71),
           "gsd_port_b": control_file("gsd", 3, 0xA71)}


def mutated_song(rng, song):
    song = bytearray(song)
    for _ in range(rng.randint(0, 4)):
        song[rng.randrange(0x200, len(song))] = rng.randrange(256)
    return bytes(song)


def play_with_program(tmp_path, file, song, on_disk, on):
    """The program's status, MIDI file and standard error for `sqrp --smf FILE`
    in a folder holding SONG and the control files ON_DISK (name -> bytes)."""
    for old in tmp_path.iterdir():
        old.unlink()
    (tmp_path / file).write_bytes(song)
    for name, data in on_disk.items():
        (tmp_path / name).write_bytes(data)
    words = [BINARY, "--smf", file, "--lang=en"] + ([] if on else ["--no-control-files"])
    run = subprocess.run(words, cwd=tmp_path, stdin=subprocess.DEVNULL, capture_output=True)
    midi = tmp_path / (file[:4] + ".MID")
    return run.returncode, midi.read_bytes() if midi.exists() else b"", run.stderr.decode()


def test_rcp_family_songs_give_the_programs_midi_files(tmp_path):
    rng = random.Random(3212)
    played = sent = 0
    for i in range(90):
        seed = list(SEEDS)[i % len(SEEDS)]
        song = mutated_song(rng, SEEDS[seed]) if i >= len(SEEDS) else SEEDS[seed]
        info = sqrp.rcp_family_info(song)
        file = LAYOUT_FILE.get(info.kind, "SONG.RCP")
        # The control files the song names: some beside it (in either case), some missing.
        given, on_disk = {}, {}
        for c in info.control_files:
            if rng.random() < 0.25:
                continue
            name = c.utf8.swapcase() if rng.random() < 0.5 else c.utf8
            on_disk[name] = CONTROL[c.slot]
            given[c.slot] = CONTROL[c.slot]
        on = rng.random() < 0.8
        r = sqrp.rcp_to_midi(song, given, control_files_on=on, name=file)
        status, midi, err = play_with_program(tmp_path, file, song, on_disk, on)
        assert r.status == status, f"{seed} song {i}: {err}"
        assert r.midi == midi, f"{seed} song {i}"
        for m in r.messages:
            if m.kind == "warning":
                assert m.text_en in err, f"{seed} song {i}"
        if status == 0:
            played += 1
            assert r.kind == info.kind
            if on and given and r.midi != sqrp.rcp_to_midi(song).midi:
                sent += 1
    assert played > 60
    assert sent > 10, "control files were sent in some songs"


def test_rcp_family_kind_of_each_kind():
    assert {name: sqrp.rcp_family_kind(song) for name, song in SEEDS.items()} == {
        "g36-codes": "g36", "g36-control-files": "g36", "r36-codes": "r36", "r36-control-files": "r36",
        "rcp-codes": "rcp", "rcp-control-files": "rcp"}
    assert sqrp.rcp_family_kind(SEEDS["rcp-codes"][:64]) == "rcp"
    assert sqrp.rcp_family_kind(CONTROL["cm6"]) == "cm6_control_file"
    assert sqrp.rcp_family_kind(CONTROL["gsd"]) == "gsd_control_file"
    assert sqrp.rcp_family_kind(SONG) == "unknown"
    assert sqrp.rcp_family_kind(b"") == "unknown"
    info = sqrp.rcp_family_info(SEEDS["g36-control-files"])
    assert info.is_song
    assert [(c.slot, c.name, c.utf8) for c in info.control_files] == [
        ("cm6", b"SEED.CM6", "SEED.CM6"), ("gsd", b"SEED.GSD", "SEED.GSD"), ("gsd_port_b", b"SEEDB.GSD", "SEEDB.GSD")]
    assert not sqrp.rcp_family_info(CONTROL["cm6"]).is_song


def test_a_missing_control_file_is_a_warning_naming_it():
    song = SEEDS["rcp-control-files"]
    r = sqrp.rcp_to_midi(song, {"cm6": CONTROL["cm6"]})
    assert r.ok
    missing = [m for m in r.messages if m.id == "rcp_control_file_missing"]
    assert len(missing) == 1 and "<SEED.GSD>" in missing[0].text_en
    off = sqrp.rcp_to_midi(song, {"cm6": CONTROL["cm6"]}, control_files_on=False)
    assert off.ok and off.midi == sqrp.rcp_to_midi(song, control_files_on=False).midi
    assert off.midi != r.midi


@pytest.mark.parametrize("song, error", [
    (CONTROL["cm6"], "rcp_control_file_not_song"),
    (SONG, "rcp_unreadable"),
    (b"", "rcp_unreadable"),
])
def test_what_is_no_rcp_song_is_status_one_with_its_reason(song, error):
    r = sqrp.rcp_to_midi(song)
    assert r.status == 1 and not r.ok and r.midi == b""
    assert [m.id for m in r.messages if m.kind == "error"] == [error]
    assert "<SONG.RCP>" in r.messages[-1].text_en


@pytest.mark.parametrize("call, exception", [
    (lambda: sqrp.rcp_to_midi("a str, not bytes"), TypeError),
    (lambda: sqrp.rcp_to_midi(SEEDS["rcp-codes"], {"cm7": b""}), ValueError),
    (lambda: sqrp.rcp_to_midi(SEEDS["rcp-codes"], {"cm6": "a str"}), Exception),
    (lambda: sqrp.rcp_family_kind(None), TypeError),
])
def test_wrong_rcp_arguments_raise(call, exception):
    with pytest.raises(exception):
        call()
