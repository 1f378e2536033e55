#!/usr/bin/env python3
"""Writes the ZIP fixtures of the file-layer tests with Python's zipfile (a real ZIP writer).

Run from this directory; the outputs are checked in, so the tests need no Python.
  sample.zip   stored, deflated, empty deflated, directory and nested entries
  comment.zip  one stored entry and a 3000-byte archive comment
  bzip2.zip    one entry compressed with method 12
  noentry.zip  an archive without entries
"""
import random
import zipfile

STAMP = (2020, 1, 2, 3, 4, 6)


def add(z, name, data, method):
    info = zipfile.ZipInfo(name, STAMP)
    info.compress_type = method
    info.external_attr = 0o644 << 16
    z.writestr(info, data)


def level_data():
    rng = random.Random(7)
    text = b"".join(b"line %d of the level\n" % i for i in range(600))
    noise = bytes(rng.getrandbits(8) for _ in range(4000))
    return text + noise + text


def main():
    with zipfile.ZipFile("sample.zip", "w") as z:
        add(z, "readme.txt", b"".join(b"readme line %04d\r\n" % i for i in range(170)), zipfile.ZIP_STORED)
        add(z, "data/", b"", zipfile.ZIP_STORED)
        add(z, "data/Level1.D3L", level_data(), zipfile.ZIP_DEFLATED)
        add(z, "empty.txt", b"", zipfile.ZIP_DEFLATED)
        add(z, "Sub/Mixed.TXT", b"mixed case entry", zipfile.ZIP_DEFLATED)
        add(z, "exact.bin", bytes(range(256)) * 12, zipfile.ZIP_DEFLATED)
    with zipfile.ZipFile("comment.zip", "w") as z:
        add(z, "a.txt", b"after a long comment", zipfile.ZIP_STORED)
        z.comment = b"c" * 3000
    with zipfile.ZipFile("bzip2.zip", "w") as z:
        add(z, "b.txt", b"bzip2 data " * 20, zipfile.ZIP_BZIP2)
    with zipfile.ZipFile("noentry.zip", "w"):
        pass


if __name__ == "__main__":
    main()
