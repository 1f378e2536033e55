"""An independent reader of the position records, for the position tests.

Reads one record a line as hex on standard input and prints, per record, one line of
"name=value" pairs, decoded with struct from the layouts the protocol gives: positions x and z
as unsigned 16-bit sixteenths, y as a float, velocities as signed 16-bit 128ths, rooms as the low
16 bits plus a terrain flag (bit 31 when set).
"""

import struct
import sys


def room(low, terrain):
    return low | 0x80000000 if terrain else low


def moving(b, at):
    x, z, y = struct.unpack_from("<HHf", b, at)
    p, h, bank = struct.unpack_from("<HHH", b, at + 8)
    low, terrain = struct.unpack_from("<HB", b, at + 14)
    vx, vy, vz = struct.unpack_from("<hhh", b, at + 17)
    return {
        "x": x / 16.0, "y": y, "z": z / 16.0, "p": p, "h": h, "b": bank,
        "room": room(low, terrain), "vx": vx / 128.0, "vy": vy / 128.0, "vz": vz / 128.0,
    }


def decode(b):
    kind, length = struct.unpack_from("<BH", b, 0)
    if length != len(b):
        return {"error": 1}
    out = {"type": kind, "len": length}
    if kind == 5:
        slot, stamp, x, z, y = struct.unpack_from("<BfHHf", b, 3)
        p, h, bank, low = struct.unpack_from("<HHHH", b, 16)
        vx, vy, vz = struct.unpack_from("<hhh", b, 24)
        rotation = length == 41
        tail = 38 if rotation else 30
        weapons, energy, flags = struct.unpack_from("<BBB", b, tail)
        out.update({
            "slot": slot, "time": stamp, "x": x / 16.0, "y": y, "z": z / 16.0, "p": p, "h": h, "b": bank,
            "room": room(low, flags & 2), "vx": vx / 128.0, "vy": vy / 128.0, "vz": vz / 128.0,
            "primary": weapons & 15, "secondary": (weapons >> 4) + 10, "energy": energy, "flags": flags,
        })
        if rotation:
            rx, ry, rz, roll = struct.unpack_from("<hhhh", b, 30)
            out.update({"rx": rx * 4, "ry": ry * 4, "rz": rz * 4, "roll": roll})
    elif kind == 37:
        slot, release = struct.unpack_from("<BB", b, 3)
        out.update({"slot": slot, "release": release})
        out.update(moving(b, 5))
    elif kind == 45:
        (objnum,) = struct.unpack_from("<H", b, 3)
        out["objnum"] = objnum
        out.update(moving(b, 5))
    elif kind == 42:
        objnum, x, y, z, low, terrain = struct.unpack_from("<HfffHB", b, 3)
        out.update({"objnum": objnum, "x": x, "y": y, "z": z, "room": room(low, terrain)})
    elif kind == 89:
        objnum, fire, battery = struct.unpack_from("<HIB", b, 3)
        out.update({"objnum": objnum, "fire": fire, "battery": battery})
    elif kind == 106:
        slot, stamp = struct.unpack_from("<Bf", b, 3)
        pos = struct.unpack_from("<fff", b, 8)
        thrust = struct.unpack_from("<fff", b, 20)
        rot = struct.unpack_from("<fff", b, 32)
        p, h, bank = struct.unpack_from("<HHH", b, 44)
        out.update({"slot": slot, "time": stamp, "x": pos[0], "y": pos[1], "z": pos[2],
                    "tx": thrust[0], "ty": thrust[1], "tz": thrust[2],
                    "rtx": rot[0], "rty": rot[1], "rtz": rot[2], "p": p, "h": h, "b": bank})
    elif kind == 107:
        stamp, x, y, z, vx, vy, vz, r = struct.unpack_from("<fffffffi", b, 3)
        out.update({"time": stamp, "x": x, "y": y, "z": z, "vx": vx, "vy": vy, "vz": vz, "room": r})
    elif kind == 66:
        (mask,) = struct.unpack_from("<I", b, 3)
        out["mask"] = mask
    elif kind == 108:
        (count,) = struct.unpack_from("<H", b, 3)
        out["count"] = count
        for i in range(count):
            out["n%d" % i] = struct.unpack_from("<H", b, 5 + 2 * i)[0]
    return out


for line in sys.stdin:
    line = line.strip()
    if not line:
        continue
    fields = decode(bytes.fromhex(line))
    print(" ".join("%s=%r" % (k, v) for k, v in fields.items()))
