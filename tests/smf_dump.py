#!/usr/bin/python3
"""Prints a Standard MIDI File as canonical text, read with mido.

One line per event, in file order, each starting with its absolute tick:
    mthd format=F tracks=N division=D
    track I
    T name "text"            T text "text"         (bytes outside ASCII as \\xNN)
    T timesig N/D CLOCKS 32NDS    T keysig NAME    T tempo MICROSECONDS    T port P
    T note ch=C key=K vel=V dur=D     (printed at its note-on; the matching off is
                                       the first later note-off of that port, channel and
                                       key: the port is the last midi_port event's)
    T program ch=C P    T control ch=C N V    T aftertouch ch=C V
    T polytouch ch=C K V    T pitch ch=C LSB MSB
    T sysex F0 .. F7
    T end
and an "error ..." line for a second note-on of a sounding key, a note-off
with no note sounding, or a note still sounding at the end of the track.
Channels are printed 0-15, as in the status byte.
"""
import sys

import mido


def text(s):
    out = ""
    for b in s.encode("latin1"):
        out += chr(b) if 0x20 <= b < 0x7F and b != 0x5C and b != 0x22 else "\\x%02X" % b
    return '"' + out + '"'


def hexbytes(data):
    return " ".join("%02X" % b for b in data)


def dump_track(track):
    lines = []
    sounding = {}
    port = 0
    tick = 0
    for msg in track:
        tick += msg.time
        t = msg.type
        if t == "note_on" and msg.velocity > 0:
            k = (port, msg.channel, msg.note)
            if k in sounding:
                lines.append("%d error double-on ch=%d key=%d" % (tick, msg.channel, msg.note))
                continue
            sounding[k] = len(lines)
            lines.append([tick, msg.channel, msg.note, msg.velocity])
        elif t in ("note_on", "note_off"):
            k = (port, msg.channel, msg.note)
            if k not in sounding:
                lines.append("%d error stray-off ch=%d key=%d" % (tick, msg.channel, msg.note))
                continue
            i = sounding.pop(k)
            on, ch, key, vel = lines[i]
            lines[i] = "%d note ch=%d key=%d vel=%d dur=%d" % (on, ch, key, vel, tick - on)
        elif t == "track_name":
            lines.append("%d name %s" % (tick, text(msg.name)))
        elif t == "text":
            lines.append("%d text %s" % (tick, text(msg.text)))
        elif t == "time_signature":
            lines.append("%d timesig %d/%d %d %d" % (tick, msg.numerator, msg.denominator,
                                                     msg.clocks_per_click, msg.notated_32nd_notes_per_beat))
        elif t == "key_signature":
            lines.append("%d keysig %s" % (tick, msg.key))
        elif t == "set_tempo":
            lines.append("%d tempo %d" % (tick, msg.tempo))
        elif t == "midi_port":
            port = msg.port
            lines.append("%d port %d" % (tick, msg.port))
        elif t == "end_of_track":
            lines.append("%d end" % tick)
        elif t == "program_change":
            lines.append("%d program ch=%d %d" % (tick, msg.channel, msg.program))
        elif t == "control_change":
            lines.append("%d control ch=%d %d %d" % (tick, msg.channel, msg.control, msg.value))
        elif t == "aftertouch":
            lines.append("%d aftertouch ch=%d %d" % (tick, msg.channel, msg.value))
        elif t == "polytouch":
            lines.append("%d polytouch ch=%d %d %d" % (tick, msg.channel, msg.note, msg.value))
        elif t == "pitchwheel":
            v = msg.pitch + 8192
            lines.append("%d pitch ch=%d %d %d" % (tick, msg.channel, v & 0x7F, v >> 7))
        elif t == "sysex":
            lines.append("%d sysex F0 %s F7" % (tick, hexbytes(msg.data)))
        else:
            lines.append("%d other %s" % (tick, msg.hex() if not msg.is_meta else t))
    for (_, ch, key), i in sorted(sounding.items()):
        lines[i] = "%d error unclosed ch=%d key=%d" % (lines[i][0], ch, key)
    return lines


def main():
    mid = mido.MidiFile(sys.argv[1])
    print("mthd format=%d tracks=%d division=%d" % (mid.type, len(mid.tracks), mid.ticks_per_beat))
    for i, track in enumerate(mid.tracks):
        print("track %d" % i)
        for line in dump_track(track):
            print(line)


if __name__ == "__main__":
    main()
