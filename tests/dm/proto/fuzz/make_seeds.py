#!/usr/bin/env python3
"""Writes the seed inputs of the proto fuzz target: hostile frames a peer
could send (bodies that inflate far past any sane limit, counts that claim
more bytes than follow). Run from this folder; the seeds are kept in seeds/.

Input layout (proto_fuzz.cpp): byte 0 = program length k, then k operation
bytes (op % 20; the first also sets the read piece size and how far the
frame's claimed length exceeds its bytes), then the frame."""
import os, struct, zlib

def prog(*ops):
    return bytes([len(ops)]) + bytes(ops)

INFLATE = 19                      # inflate the rest under a limit of arg * 97
READ_BYTES32, READ_VIEW16, READ_STRING8 = 8, 7, 10

def zeros_bomb(size):
    z = zlib.compressobj(9)
    chunk = bytes(1 << 20)
    out = b""
    for _ in range(size >> 20):
        out += z.compress(chunk)
    return out + z.flush()

seeds = {
    # 3 MiB of zeros in about 3 KiB: inflated under a limit of 97 bytes.
    "zlib_bomb": prog(INFLATE, 1) + zeros_bomb(3 << 20),
    # A Snappy block claiming 2^31 - 1 bytes.
    "snappy_claim": prog(INFLATE, 255) + b"\xff\xff\xff\xff\x07" + bytes(64),
    # Length prefixes far past the frame, and negative ones.
    "length_claims": prog(0, READ_BYTES32, READ_BYTES32, READ_VIEW16, READ_STRING8)
    + b"\x00" + struct.pack("<i", 0x7FFFFFFF) + struct.pack("<i", -1)
    + struct.pack("<h", -32768) + b"\xff",
    # The frame claims 255 MiB more than it holds.
    "short_frame_claim": prog(255, 2) + bytes(16),
}
os.makedirs("seeds", exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join("seeds", name), "wb") as out:
        out.write(data)
