#!/usr/bin/env python3
"""An independent model of the join digest: the level bytes, the challenge as 4 little-endian bytes,
then per ship its physics values, flags, size and 21 batteries of 8 masks each.

Reads one JSON object on standard input:
  {"level": "<hex of the bytes the level reader fed>", "challenge": N,
   "ships": [{"max_thrust": f, "max_rot_thrust": f, "mass": f, "drag": f, "rot_drag": f,
              "flags": n, "size": f,
              "batteries": [{"fire_wait": [8 floats], "masks": [8 bytes],
                             "energy": f, "ammo": f, "flag": byte} x 21]}]}
Prints the digest as 32 lowercase hexadecimal digits.
"""
import hashlib
import json
import struct
import sys


def ship_bytes(ship):
    out = struct.pack("<5f", ship["max_thrust"], ship["max_rot_thrust"], ship["mass"], ship["drag"],
                      ship["rot_drag"])
    out += struct.pack("<I", ship["flags"])
    out += struct.pack("<f", ship["size"])
    batteries = ship["batteries"]
    assert len(batteries) == 21
    for battery in batteries:
        for wait, mask in zip(battery["fire_wait"], battery["masks"]):
            out += struct.pack("<fB", wait, mask)
        out += struct.pack("<ffB", battery["energy"], battery["ammo"], battery["flag"])
    assert len(out) == 1057
    return out


def main():
    digest_input = json.load(sys.stdin)
    md5 = hashlib.md5(bytes.fromhex(digest_input["level"]))
    md5.update(struct.pack("<I", digest_input["challenge"]))
    for ship in digest_input["ships"]:
        md5.update(ship_bytes(ship))
    print(md5.hexdigest())


if __name__ == "__main__":
    main()
