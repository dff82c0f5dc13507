#!/usr/bin/env python3
"""Converts SONG.SEQ with RHYTHM.TBL into SONG.RCP and SONG.MID in the
current folder, through the Python module.
    python3 convert.py SONG.SEQ RHYTHM.TBL"""
import pathlib
import sys

import sqrp

if len(sys.argv) != 3:
    sys.exit(f"usage: {sys.argv[0]} SONG.SEQ RHYTHM.TBL")
song = pathlib.Path(sys.argv[1])
r = sqrp.convert(song.read_bytes(), pathlib.Path(sys.argv[2]).read_bytes(), smf=True, quiet=True, name=str(song))
for m in r.messages:
    if m.kind in ("warning", "error"):
        sys.stderr.write(m.text_en)
if not r.ok:
    sys.exit(1)
pathlib.Path(song.stem + ".RCP").write_bytes(r.rcp)
pathlib.Path(song.stem + ".MID").write_bytes(r.midi)
print(f'{song}: "{r.title}", {len(r.tracks)} tracks, tempo {r.tempo}')
