#!/usr/bin/env python3
"""Lists the chunks of a corvane save state and checks its container.

    read_state.py STATE                     header and one line per chunk
    read_state.py STATE --extract ID FILE   writes chunk ID's raw payload

Only the standard library (struct, zlib). A compressed payload is a u32 raw
length and a zlib stream; every one is inflated and its length checked.
Exit code 0 when the container reads cleanly, 1 otherwise."""
import struct
import sys
import zlib

MAGIC = 0x50535842
NAMES = {1: "cpu context", 2: "main ram", 3: "scratchpad", 4: "interrupt words", 5: "root counters",
         6: "cycle counter", 7: "gpu", 8: "vram", 9: "spu", 10: "spu ram", 11: "cdrom", 12: "dma",
         13: "sio0", 14: "code pages", 15: "mdec", 16: "icache tags", 17: "mod arenas", 18: "boot point",
         19: "clock divisor", 20: "cpu timing", 21: "cd audio ring"}


def read_state(data):
    """The header fields and a list of (id, flags, stored length, raw payload)."""
    if len(data) < 36:
        raise ValueError("shorter than the 36-byte header")
    fields = struct.unpack_from("<9I", data, 0)
    header = dict(zip(("magic", "version", "bios_id", "entry", "codegen_hash", "abi_tag", "codegen_version",
                       "chunk_count", "profile_key"), fields))
    if header["magic"] != MAGIC:
        raise ValueError("magic %08X" % header["magic"])
    at, chunks = 36, []
    for _ in range(header["chunk_count"]):
        if len(data) - at < 16:
            raise ValueError("cut inside a chunk header at %d" % at)
        cid, flags, length = struct.unpack_from("<IIQ", data, at)
        at += 16
        if length > len(data) - at:
            raise ValueError("chunk %d runs past the end" % cid)
        payload = data[at:at + length]
        at += length
        if flags == 1:
            (raw_length,) = struct.unpack_from("<I", payload, 0)
            payload = zlib.decompress(payload[4:])
            if len(payload) != raw_length:
                raise ValueError("chunk %d inflates to %d, not %d" % (cid, len(payload), raw_length))
        elif flags != 0:
            raise ValueError("chunk %d has flags %d" % (cid, flags))
        chunks.append((cid, flags, length, payload))
    return header, chunks


def main(argv):
    if len(argv) not in (2, 5) or (len(argv) == 5 and argv[2] != "--extract"):
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    try:
        header, chunks = read_state(data)
    except (ValueError, zlib.error, struct.error) as e:
        print("read_state: %s: %s" % (argv[1], e), file=sys.stderr)
        return 1
    if len(argv) == 5:
        want = int(argv[3])
        for cid, _, _, payload in chunks:
            if cid == want:
                with open(argv[4], "wb") as f:
                    f.write(payload)
                return 0
        print("read_state: no chunk %d" % want, file=sys.stderr)
        return 1
    print("version=%d chunks=%d bios=%08X entry=%08X" % (header["version"], header["chunk_count"],
                                                        header["bios_id"], header["entry"]))
    for cid, flags, length, payload in chunks:
        print("chunk %d %s %s stored=%d raw=%d" % (cid, NAMES.get(cid, "unknown"),
                                                  "zlib" if flags else "raw", length, len(payload)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
