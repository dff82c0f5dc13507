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
