#!/usr/bin/env python3
"""Test signals for Ardour's takes, and where voices start in its export.

fill: rewrites recorded takes in place (same length, same format): the pad
track's two files get a sine that fades in over half a second and then
stays level, so it has no onset of its own; the hits file gets a short
decaying thump at each cue time.

starts: finds in an export where a frozen voice starts. The export mixes a
little of the dry pad (dry/wet 90 %), so a sounding export has a steady
floor; a voice lifts the level well above it. With --fully-wet (when the
hits are in the pad, whose dry part would show them) a voice is anything
above -40 dBFS. Prints each start beside the nearest cue and exits 0 when
there is one start per cue, each within a hop of the cue plus --lag
samples; 3 when the export is silent (Ardour's headless export now and
then writes silence: render again); 4 when it holds no voice at all (seen
once in about ten renders of a MIDI track whose plug-in was just added,
while the sidechain's pad played: render again); 1 otherwise.
"""
import argparse
import math
import struct
import sys

RATE = 44100
HOP = 1024  # half of Tesvaro's 2048-sample frame at this rate


def chunks(data):
    pos = 12
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        yield cid, pos + 8, size
        pos += 8 + size + (size & 1)


def read_wav(path):
    """Frames as lists of floats, one list per channel."""
    data = open(path, "rb").read()
    fmt = body = None
    for cid, at, size in chunks(data):
        if cid == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", data, at)
        elif cid == b"data":
            body = data[at:at + size]
    if fmt is None or body is None:
        sys.exit("%s: not a WAV file" % path)
    tag, channels, _, _, _, bits = fmt
    if tag == 0xFFFE:
        tag = struct.unpack_from("<H", data, data.find(b"fmt ") + 8 + 24)[0]
    width = bits // 8
    count = len(body) // width
    if tag == 3 and bits == 32:
        values = struct.unpack("<%df" % count, body[:count * 4])
    elif tag == 1 and bits in (16, 24, 32):
        scale = float(1 << (bits - 1))
        if bits == 24:
            values = [int.from_bytes(body[i:i + 3], "little", signed=True) / scale
                      for i in range(0, count * 3, 3)]
        else:
            code = "h" if bits == 16 else "i"
            values = [v / scale for v in struct.unpack("<%d%s" % (count, code), body[:count * width])]
    else:
        sys.exit("%s: unsupported sample format %d/%d" % (path, tag, bits))
    return [values[c::channels] for c in range(channels)]


def rewrite_take(path, signal):
    """Overwrites a mono float take with signal(frame), keeping its length."""
    with open(path, "r+b") as f:
        data = f.read()
        fmt = [data[at:at + 16] for cid, at, _ in chunks(data) if cid == b"fmt "]
        found = [(at, size) for cid, at, size in chunks(data) if cid == b"data"]
        if not fmt or struct.unpack_from("<HHIIHH", fmt[0])[0:2] != (3, 1) or not found:
            sys.exit("%s: not a mono float take" % path)
        at, size = found[0]
        f.seek(at)
        f.write(struct.pack("<%df" % (size // 4), *(signal(i) for i in range(size // 4))))


def pad(i):
    t = i / RATE
    fade = 0.5 - 0.5 * math.cos(math.pi * min(t / 0.5, 1.0))
    # One partial: a chord's beating would rise by more than the detector's
    # ratio from one sub-block to the next.
    return fade * 0.2 * math.sin(2 * math.pi * 220.0 * t)


def hits(cues):
    starts = [round(c * RATE) for c in cues]

    def signal(i):
        value = 0.0
        for s in starts:
            if s <= i < s + RATE // 5:
                t = (i - s) / RATE
                # Full level from the first sample, so the rise falls in one
                # sub-block of the detector wherever the hit lies.
                value += 0.9 * math.exp(-t / 0.03) * math.cos(2 * math.pi * 150.0 * t)
        return value

    return signal


def voice_starts(channels, fully_wet):
    if not channels or not channels[0]:
        return None, 0.0  # an empty export, as Ardour now and then writes
    level = [max(abs(c[i]) for c in channels) for i in range(len(channels[0]))]
    block = 256
    peaks = [max(level[i:i + block]) for i in range(0, len(level), block)]
    if fully_wet:
        floor = 0.005
        if max(peaks) < 1e-4:
            return None, max(peaks)
    else:
        floor = sorted(peaks)[len(peaks) // 2]  # most of the export is the dry pad alone
        if floor < 1e-4:
            return None, floor
    starts, quiet = [], RATE  # samples since the level was last above the floor's double
    for i, v in enumerate(level):
        if v > 2 * floor:
            if quiet > RATE // 4:
                starts.append(i)
            quiet = 0
        else:
            quiet += 1
    return starts, floor


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=("fill", "starts"))
    parser.add_argument("--cues", required=True, help="seconds, comma-separated")
    parser.add_argument("--pad", nargs=2, metavar="TAKE")
    parser.add_argument("--hits", metavar="TAKE")
    parser.add_argument("--hits-in-pad", action="store_true")
    parser.add_argument("--export", metavar="WAV")
    parser.add_argument("--fully-wet", action="store_true")
    parser.add_argument("--lag", type=int, default=0, help="expected delay, samples")
    parser.add_argument("--label", default="")
    args = parser.parse_args()
    cues = [float(c) for c in args.cues.split(",")]
    if args.command == "fill":
        thumps = hits(cues)
        for take in args.pad or []:
            rewrite_take(take, (lambda i: pad(i) + thumps(i)) if args.hits_in_pad else pad)
        if args.hits:
            rewrite_take(args.hits, thumps)
        return 0
    starts, floor = voice_starts(read_wav(args.export), args.fully_wet)
    if starts is None:
        print("%s: the export is silent (peak %.2g)" % (args.label, floor))
        return 3
    found = ", ".join("%.4f" % (s / RATE) for s in starts) or "none"
    if args.fully_wet:
        print("%s: threshold %.4f; voices start at %s s" % (args.label, 2 * floor, found))
    else:
        print("%s: dry floor %.4f; voices start at %s s" % (args.label, floor, found))
    if not starts:
        return 4
    ok = len(starts) == len(cues)
    for c in cues:
        cue = round(c * RATE)
        nearest = min(starts, key=lambda s: abs(s - cue - args.lag)) if starts else None
        if nearest is None:
            print("  cue %.4f s (sample %d): no voice" % (c, cue))
            ok = False
            continue
        offset = nearest - cue
        ok = ok and abs(offset - args.lag) <= HOP
        print("  cue %.4f s (sample %d): voice at sample %d, %+d samples (%+.1f ms)" %
              (c, cue, nearest, offset, 1000.0 * offset / RATE))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
