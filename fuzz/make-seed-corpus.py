#!/usr/bin/env python3
"""Builds the seed corpus of the DAB fuzz targets from the ETI-NI test recordings.

usage: make-seed-corpus.py OUTPUT_DIR [ETI_FILE...]
(default: the recordings in tests/fixtures/dab)

Each target's first input byte selects a mode; the seeds use the modes documented in the
target sources (fuzz/Fuzz*.cpp), so every mode starts from real broadcast data.
"""
import pathlib
import struct
import sys

FRAME = 6144


def frames(path):
    data = pathlib.Path(path).read_bytes()
    return [data[i:i + FRAME] for i in range(0, len(data) - FRAME + 1, FRAME)]


def parse(frame):
    """FIC bytes and {SubChId: bytes} of one good mode-I frame."""
    nst = frame[5] & 0x7F
    offset = 8 + 4 * nst + 4
    fic = frame[offset:offset + 96]
    offset += 96
    subs = {}
    for i in range(nst):
        stc = frame[8 + 4 * i:12 + 4 * i]
        subchid = stc[0] >> 2
        stl = ((stc[2] & 3) << 8) | stc[3]
        subs[subchid] = frame[offset:offset + stl * 8]
        offset += stl * 8
    return fic, subs


def firecode_ok(sf):
    crc = 0
    for b in sf[2:11]:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x782F) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc == (sf[0] << 8 | sf[1])


def superframes(parsed, subchid):
    """The super frames (parity removed) of a DAB+ sub-channel, found by the firecode."""
    out = []
    i = 0
    while i + 5 <= len(parsed):
        block = b"".join(parsed[i + k][1][subchid] for k in range(5))
        s = len(block) // 120
        if firecode_ok(block):
            out.append((i, block[:110 * s]))
            i += 5
        else:
            i += 1
    return out


def access_units(sf):
    h = sf[2]
    dac, sbr = (h >> 6) & 1, (h >> 5) & 1
    num = (3 if sbr else 6) if dac else (2 if sbr else 4)
    starts = [(6 if sbr else 11) if dac else (5 if sbr else 8)]
    for k in range(1, num):
        pos = 3 + (k - 1) // 2 * 3
        starts.append((sf[pos] << 4 | sf[pos + 1] >> 4) if k % 2 else
                      ((sf[pos + 1] & 0x0F) << 8 | sf[pos + 2]))
    starts.append(len(sf))
    return [sf[starts[k]:starts[k + 1] - 2] for k in range(num)]


def units(mode, chunks):
    return bytes([mode]) + b"".join(struct.pack(">H", len(c)) + c for c in chunks)


def main():
    out = pathlib.Path(sys.argv[1])
    root = pathlib.Path(__file__).resolve().parent.parent
    files = sys.argv[2:] or sorted(str(p) for p in (root / "tests/fixtures/dab").glob("*.eti"))
    seeds = {name: [] for name in ("eti", "fic", "pad", "superframe", "receiver")}
    # Receiver: 8-bit I/Q noise tiled into frames with a silent gap of byte0 * 16 samples at
    # each frame start (166 gives the null symbol's 2656); byte1 picks the push sizes.
    noise = bytes((i * 2654435761 >> 13) & 0xFF for i in range(8192))
    for gap, chunk in ((166, 7), (0, 1), (83, 250), (255, 40)):
        seeds["receiver"].append(bytes([gap, chunk]) + noise)
    for path in files:
        all_frames = frames(path)
        parsed = [parse(f) for f in all_frames]
        # ETI: whole frames as they are, with the CRC repair mode, and a stream that starts
        # inside a frame.
        for n in (0, 1, 30):
            seeds["eti"] += [b"\x00" + all_frames[n], b"\x01" + all_frames[n]]
        seeds["eti"].append(b"\x06" + b"".join(all_frames[2:5])[1000:])
        # FIC: runs of ten frames' FIBs over the part where the service table builds up.
        for start in range(0, min(len(parsed), 130), 10):
            seeds["fic"].append(b"\x00" + b"".join(p[0] for p in parsed[start:start + 10]))
        for subchid, data in parsed[0][1].items():
            sfs = superframes(parsed[:40], subchid)
            if sfs:
                s = len(data) // 24
                # Super frames: as they are; through the assembler from an unaligned start.
                for _, sf in sfs[:2]:
                    seeds["superframe"].append(b"\x00" + sf)
                raw = b"".join(parsed[k][1][subchid] for k in range(2, 14))
                seeds["superframe"].append(bytes([0x80 | (s - 1)]) + raw)
                # PAD of DAB+: the units up to the end of their DSE, near the first and the
                # second dynamic label (with its DL Plus tags).
                for first in (0, min(275, len(parsed) - 80)):
                    aus = [au[:au[1] + 2] for _, sf in superframes(parsed[first:first + 80], subchid)
                           for au in access_units(sf) if len(au) > 2 and 0x80 <= au[0] <= 0x9F]
                    if aus:
                        seeds["pad"].append(units(1, aus))
            else:
                seeds["superframe"].append(bytes([0xC0 | 41]) + b"".join(parsed[k][1][subchid]
                                                              for k in range(4)))
                for first in (0, min(280, len(parsed) - 30)):
                    seeds["pad"].append(units(0, [parsed[k][1][subchid]
                                                  for k in range(first, first + 30)]))
    # PAD groups mode (the target adds the CRCs): a two-segment label, a DL Plus command
    # with two tags, a remove-label command and an MOT data group with its CRC flag set.
    text = b"Seed label for the PAD fuzzer"
    groups = [(1, bytes([0xC0 | 15, 0x00]) + text[:16]),
              (1, bytes([0xA0 | (len(text) - 17), 0x10]) + text[16:]),
              (3, bytes([0xF2, 0x06, 0x0D, 4, 0, 9, 1, 14, 5])),
              (1, bytes([0x71, 0x00])),
              (0, bytes([0x40 | 0x03, 0x00, 0x00, 0x01]) + bytes(range(20)))]
    seeds["pad"].append(b"\x03" + b"".join(bytes([k, len(g)]) + g for k, g in groups))
    # The community directory: the tests' station list.
    seeds["directory"] = [(root / "tests/fixtures/directory/stations.json").read_bytes()]
    for name, items in seeds.items():
        folder = out / name
        folder.mkdir(parents=True, exist_ok=True)
        for i, seed in enumerate(items):
            (folder / f"seed-{i:03d}").write_bytes(seed)
        print(f"{name}: {len(items)} seeds")


if __name__ == "__main__":
    main()
