#!/usr/bin/env python3
"""Writes the seed inputs of the types fuzz target: values whose descriptor
carries numbers no honest server sends. Run from this folder; the seeds are
kept in seeds/.

Input layout (types_fuzz.cpp): byte 0 = type code index, byte 1 = session
encoding and type name, byte 2 = precision (0x80 the lowest int32, 0x81 the
highest, other bytes above 0x7f negative), then the value."""
import os

VARCHAR2, CHAR, BLOB = 1, 0, 11   # indexes into the target's code table
UTF8 = 1

seeds = {
    "varchar2_negative_prec": bytes([VARCHAR2, UTF8, 0xFF]) + b"ab",
    "varchar2_lowest_prec": bytes([VARCHAR2, UTF8, 0x80]) + b"ab",
    "varchar2_highest_prec": bytes([VARCHAR2, UTF8, 0x81]) + b"ab",
    "char_negative_prec": bytes([CHAR, UTF8, 0xC0]) + b"x  ",
    "blob_negative_prec": bytes([BLOB, UTF8, 0x80]) + bytes(8),
}
os.makedirs("seeds", exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join("seeds", name), "wb") as out:
        out.write(data)
