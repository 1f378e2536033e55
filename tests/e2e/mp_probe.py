#!/usr/bin/env python3
"""An outside machine's view of a running game server, written apart from the game's code as an
independent check of the wire format: asks for game information (types 30 and 41), to join (12)
and for mission information (96), decodes the answers (31, 13, 97) with struct, then sends every
packet type cut at every length from a foreign port and checks the server still answers, and that
1,000 join requests from one address draw at most four answers a second.

    mp_probe.py PORT EXPECTED_MISSION

Prints one line per check; exit status 0 when every check held, 1 otherwise."""

import socket
import struct
import sys
import time

CHANNEL_GAME = 1
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def packet(kind, payload=b""):
    return struct.pack("<BH", kind, len(payload) + 3) + payload


def send(sock, port, data):
    sock.sendto(bytes([CHANNEL_GAME]) + data, ("127.0.0.1", port))


def receive(sock, seconds, until_kind=None):
    """Game packets that arrive within seconds, without their channel byte; returns at once when
    one of until_kind arrives."""
    got = []
    end = time.monotonic() + seconds
    while True:
        left = end - time.monotonic()
        if left <= 0:
            return got
        sock.settimeout(left)
        try:
            data, _ = sock.recvfrom(2048)
        except socket.timeout:
            return got
        if data and data[0] & 0x0F == CHANNEL_GAME:
            got.append(data[1:])
            if until_kind is not None and len(data) > 1 and data[1] == until_kind:
                return got


def ask(sock, port, data, kind):
    """Sends a request and waits for its answer. Everything on this machine shares 127.0.0.1, and
    the server answers an address at most four times a second, so a request whose second the
    game's own clients have used up is asked again in the next one."""
    for _ in range(3):
        send(sock, port, data)
        a = first_of(receive(sock, 1.2, kind), kind)
        if a is not None:
            return a
    return None


def first_of(answers, kind):
    for a in answers:
        if len(a) >= 3 and a[0] == kind:
            return a
    return None


def text(data, at):
    n = data[at]
    if n == 0 or at + 1 + n > len(data) or data[at + n] != 0:
        raise ValueError("bad text at %d" % at)
    return data[at + 1 : at + n].decode("latin-1"), at + 1 + n


def decode_game_info(a, sent_time):
    kind, length = struct.unpack_from("<BH", a, 0)
    check(kind == 31 and length == len(a), "game information: type 31, length %d of %d" % (length, len(a)))
    at = 3 + 16
    name, at = text(a, at)
    mission, at = text(a, at)
    title, at = text(a, at)
    module, at = text(a, at)
    level, players, most = struct.unpack_from("<HHH", a, at)
    echoed, flags, dedicated, difficulty = struct.unpack_from("<fIBB", a, at + 6)
    check(at + 16 == len(a), "game information: 39 + texts = %d bytes" % len(a))
    check(echoed == sent_time, "game information echoes the request's time")
    print("     game %r mission %r title %r module %r level %d players %d/%d flags %#x dedicated %d difficulty %d"
          % (name, mission, title, module, level, players, most, flags, dedicated, difficulty))
    return mission, level, players


def main():
    port = int(sys.argv[1])
    expected_mission = sys.argv[2]
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))

    # Game information, plain and tracker's (an untracked game answers only the plain one).
    sent_time = struct.unpack("<f", struct.pack("<f", 1234.5))[0]
    a = ask(sock, port, packet(30, struct.pack("<fI", sent_time, 10)), 31)
    check(a is not None, "an answer to game information request 30")
    if a is not None:
        mission, level, players = decode_game_info(a, sent_time)
        check(mission == expected_mission, "the game plays mission %s" % expected_mission)
        check(players >= 1, "the server counts its players")
    send(sock, port, packet(41, struct.pack("<fI", sent_time, 10)))
    check(first_of(receive(sock, 0.5), 31) is None, "no answer to the tracker's request in an untracked game")

    # Asking to join: the answer code.
    a = ask(sock, port, packet(12), 13)
    check(a is not None and len(a) == 4 and struct.unpack_from("<BHB", a)[1] == 4, "a 4-byte join answer 13")
    if a is not None:
        check(a[3] == 0, "join answer code 0 (free slots), got %d" % a[3])

    # Mission information: the name and five addresses.
    a = ask(sock, port, packet(96), 97)
    check(a is not None, "an answer to mission information request 96")
    if a is not None:
        kind, length = struct.unpack_from("<BH", a, 0)
        check(length == len(a) and length < 508, "mission information length %d" % length)
        name, at = text(a, 3)
        check(name == expected_mission, "mission information names %s" % name)
        count = a[at]
        at += 1
        check(count == 5, "five download addresses")
        for _ in range(count):
            (n,) = struct.unpack_from("<H", a, at)
            check(n >= 1 and a[at + 2 + n - 1] == 0, "an address of %d bytes with its zero" % n)
            at += 2 + n
        check(at == len(a), "nothing after the addresses")

    # Every type cut at every length, from a port of its own; the length field names the whole
    # packet, so every cut one runs past the datagram's end.
    junk = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    junk.bind(("127.0.0.1", 0))
    sent = 0
    for kind in range(0, 256):
        whole = packet(kind, bytes((i * 37 + kind) & 0xFF for i in range(40)))
        for cut in range(0, len(whole) + 1):
            send(junk, port, whole[:cut])
            sent += 1
            if sent % 64 == 0:
                time.sleep(0.002)
    junk.close()
    print("     sent %d cut packets" % sent, flush=True)
    time.sleep(1.1)
    receive(sock, 0.1)
    a = ask(sock, port, packet(30, struct.pack("<fI", sent_time, 10)), 31)
    check(a is not None, "the server still answers after the cut packets")
    if a is not None:
        decode_game_info(a, sent_time)

    # A thousand join requests from one address: at most four answers a second.
    time.sleep(1.1)
    receive(sock, 0.1)
    start = time.monotonic()
    for i in range(1000):
        send(sock, port, packet(12))
        if i % 64 == 63:
            time.sleep(0.001)
    answers = [a for a in receive(sock, 1.0) if a[0] == 13]
    seconds = time.monotonic() - start
    allowed = 4 * (int(seconds) + 2)
    check(1 <= len(answers) <= allowed, "%d answers to 1,000 requests in %.2f s (at most %d)" % (len(answers), seconds, allowed))

    print("probe: %s" % ("done" if not failures else "%d failed" % len(failures)), flush=True)
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
