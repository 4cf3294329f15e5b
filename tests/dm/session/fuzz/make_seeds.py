#!/usr/bin/env python3
"""Writes the seed inputs of the session fuzz target: a settings byte, then
the server's side of a complete startup and login exchange in several
session modes, and hostile answers (bodies that inflate far past what they
announce, row counts no block can hold). Run from this folder; the seeds
are kept in seeds/."""
import struct, zlib, os

def header(cmd, body, fields=b"", rc=0):
    h = bytearray(64)
    struct.pack_into("<ihii", h, 0, 0, cmd, len(body), rc)
    h[20:20 + len(fields)] = fields
    return h

def seal(h, body, crc=False):
    if crc:
        struct.pack_into("<i", h, 6, len(body) + 4)
        frame = bytes(h) + body
        return frame + struct.pack("<I", zlib.crc32(frame) & 0xFFFFFFFF)
    x = 0
    for b in h[:19]:
        x ^= b
    h[19] = x
    return bytes(h) + body

def s32(b):
    return struct.pack("<i", len(b)) + b

TEXT_BLOCK = struct.pack("<iii", 0, 0, 0) + s32(b"")

def startup(crc=False, compress=0, key=False, cipher=None, ukey=False):
    f = bytearray(44)
    struct.pack_into("<iiii", f, 0, 0, 0, 1, compress)   # ssl, series, charset UTF-8, compress
    f[20] = 1 if key else 0
    f[21] = 1 if cipher is not None else 0
    f[23] = 2                                            # zlib
    f[25] = 1 if crc else 0
    f[27] = 1
    struct.pack_into("<H", f, 28, 8)
    body = TEXT_BLOCK + s32(b"8.1.1.1")
    if ukey:
        body += b"R" * 16
    if cipher is not None:
        body += struct.pack("<i", cipher)
    if key:
        body += s32(bytes(range(1, 65)))
    return seal(header(200, body, f), body)              # always check byte

def zeros_bomb(size):
    z = zlib.compressobj(9)
    chunk = bytes(1 << 20)
    return b"".join(z.compress(chunk) for _ in range(size >> 20)) + z.flush()

def login(crc=False, compress=0):
    body = TEXT_BLOCK + s32(b"DMSERVER") + s32(b"") + s32(b"1.2.3.4") + s32(b"now")
    body += struct.pack("<iii", 0, 0, 0) + s32(b"guid") + s32(b"DAMENG")
    body += struct.pack("<q", 7) + b"\x01" + b"\x00" * 5
    f = bytearray(44)
    if compress:
        body = struct.pack("<i", len(body)) + zlib.compress(body)
    h = header(1, body, f)
    if compress:
        h[18] = 1
    return seal(h, body, crc)

def exec_select():
    """A query result: one BIGINT column, two rows in the row layout."""
    f = bytearray(44)
    struct.pack_into("<hh", f, 0, 160, 1)            # retSqlType, columns
    struct.pack_into("<h", f, 15, 2)                 # rows at offset 35
    struct.pack_into("<h", f, 24, -1)                # row-id column at 44
    col = struct.pack("<iiiih", 8, 8, 0, 1, 0) + b"\0" * 6 + struct.pack("<hhhh", 3, 0, 0, 0) + b"CNT"
    rows = b""
    for v in (5, 6):
        rows += b"\0\0" + struct.pack("<q", v) + b"\0\0" + struct.pack("<H", 8) + struct.pack("<q", v * 10)
    body = col + rows
    return seal(header(13, body, f), body)

def fetch_bulk():
    """A fetch answer in the bulk layout: two rows of CHAR and INT."""
    f = bytearray(44)
    struct.pack_into("<q", f, 0, 2)
    struct.pack_into("<i", f, 8, 2)
    body = struct.pack("<iH", 2, 2) + b"\0" * 9 + struct.pack("<HH", 1, 7) + b"\0" * 8
    body += struct.pack("<i", 0) + b"\x01\x00" + struct.pack("<ii", 1, 2) + b"AB\0"
    body += struct.pack("<i", 1) + struct.pack("<ii", 7, 8)
    return seal(header(7, body, f), body)

def bulk_block(rows, types, filler):
    b = struct.pack("<iH", rows, len(types)) + b"\0" * 9
    b += b"".join(struct.pack("<H", t) for t in types) + b"\0" * (4 * len(types))
    return b + b"\0" * filler

def hostile_fetch_bulk():
    """A fetch answer announcing 4000 rows, each over the statement's
    32767 columns, in 4 KB: an index of 1 GB if counts were believed."""
    f = bytearray(44)
    struct.pack_into("<i", f, 8, 4000)
    body = bulk_block(4000, [7], 3900)
    return seal(header(7, body, f), body)

def hostile_exec_bulk():
    """A query result in the bulk layout: 3000 rows over 32767 columns."""
    f = bytearray(44)
    struct.pack_into("<h", f, 0, 160)
    struct.pack_into("<h", f, 15, 3000)
    f[23] = 2                                        # bulk at offset 43
    struct.pack_into("<h", f, 24, -1)
    body = bulk_block(3000, [], 3100)
    return seal(header(13, body, f), body)

def hostile_execute_request():
    """An execute request: 250 output parameters, 3000 rows of nothing."""
    f = bytearray(44)
    struct.pack_into("<h", f, 1, 250)                # parameters at 21
    struct.pack_into("<q", f, 4, 3000)               # rows at 24
    body = struct.pack("<Biii", 1, 7, 4, 0) * 250
    return seal(header(6, body, f), body)

def bomb(cmd, announced=64):
    """A compressed body announcing a few bytes that inflates to 3 MiB."""
    body = struct.pack("<i", announced) + zeros_bomb(3 << 20)
    h = header(cmd, body, bytearray(44))
    h[18] = 1
    return seal(h, body)

def fetch_bulk_row_claim():
    """A bulk fetch answer claiming 2^31 - 1 rows in a few bytes."""
    f = bytearray(44)
    struct.pack_into("<q", f, 0, 0x7FFFFFFF)
    struct.pack_into("<i", f, 8, 0x7FFFFFFF)
    body = struct.pack("<iH", 0x7FFFFFFF, 1) + b"\0" * 9 + struct.pack("<H", 7) + b"\0" * 4
    body += struct.pack("<i", 1) + struct.pack("<i", 7)
    return seal(header(7, body, f), body)

def fetch_bulk_wide_claim():
    """A bulk fetch answer of 32767-column rows claiming as many rows as it
    has bytes: a row index sized before any value is read would take
    rows x 32768 x 8 bytes, some 500 MiB from a 2 KiB frame."""
    rows = 2000
    f = bytearray(44)
    struct.pack_into("<q", f, 0, rows)
    struct.pack_into("<i", f, 8, rows)
    body = struct.pack("<iH", rows, 1) + b"\0" * 9 + struct.pack("<H", 7) + b"\0" * 4
    body += struct.pack("<i", 1) + struct.pack("<i", 7) + bytes(rows)
    return seal(header(7, body, f), body)

seeds = {
    "exec_select": b"\x10\x00" + exec_select() + fetch_bulk(),
    "plain": b"\x00" + startup() + login(),
    "crc_zlib": b"\x00" + startup(crc=True, compress=1) + login(crc=True, compress=1),
    "password_only": b"\x01" + startup(key=True) + login(),
    "hostile_fetch_bulk": b"\x10\x30" + hostile_fetch_bulk(),
    "hostile_exec_bulk": b"\x10\x30" + hostile_exec_bulk(),
    "hostile_execute_request": b"\x10\x00" + hostile_execute_request(),
    "ukey_then_rollback": b"\x0a" + startup(ukey=True) + login() + seal(header(9, b""), b""),
    "login_zlib_bomb": b"\x00" + startup(compress=1) + bomb(1),
    "exec_zlib_bomb": b"\x10\x02" + bomb(13),
    "fetch_bulk_row_claim": b"\x10\x00" + fetch_bulk_row_claim(),
    "fetch_bulk_wide_claim": b"\x10\xf0" + fetch_bulk_wide_claim(),
}
os.makedirs("seeds", exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join("seeds", name), "wb") as out:
        out.write(data)
