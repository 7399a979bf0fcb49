"""Tapes whose few bytes stand for a long signal (a loop over a tone or over
a block of varied pulses or data, a repeated text tape, a compressed square
wave of one run or of a repeated pattern) load and play in little memory,
and so do the largest ordinary tapes (1 MB of data, whatever its bits) and
tapes that pick among a few stretches at random (symbols of a generalized
data block, blocks called in any order, a compressed recording referring
back): the emulator's peak resident memory stays under 64 MB."""
import functools
import random
import resource
import struct
import zlib

import zxtest
from zxtest import program

LIMIT_KB = 64 * 1024


def tzx_tone_loop():
    # 500 passes over a pure tone of 65535 pulses: 19 bytes.
    return (b"ZXTape!\x1a\x01\x14" + b"\x24" + struct.pack("<H", 500) + b"\x12" + struct.pack("<HH", 2168, 65535)
            + b"\x25")


def tzx_pilots():
    # Turbo blocks with the longest pilot tones, in a loop.
    block = b"\x11" + struct.pack("<HHHHHHBH", 2168, 667, 735, 855, 1710, 65535, 8, 0) + (2).to_bytes(3, "little")
    block += b"\xff\xff"
    return b"ZXTape!\x1a\x01\x14" + b"\x24" + struct.pack("<H", 400) + block + b"\x25"


TZX = b"ZXTape!\x1a\x01\x14"
# 255 pulses of lengths from 300 to 2078 T-states.
VARIED = b"\x13\xff" + b"".join(struct.pack("<H", 300 + 7 * k) for k in range(255))
DATA = random.Random(26).randbytes(500)


def tzx_loop(body, times):
    return b"\x24" + struct.pack("<H", times) + body + b"\x25"


def tzx_varied_loop():
    return TZX + tzx_loop(VARIED, 65535)


def tzx_loops_in_sequence():
    # 60 loops one after another, each over another rotation of the pulses.
    return TZX + b"".join(tzx_loop(VARIED[:2] + VARIED[2 + 2 * k:] + VARIED[2:2 + 2 * k], 1000) for k in range(0, 120, 2))


def tzx_data_loops():
    turbo = (b"\x11" + struct.pack("<HHHHHHBH", 2168, 667, 735, 855, 1710, 100, 8, 0) + len(DATA).to_bytes(3, "little")
             + DATA)
    pure = b"\x14" + struct.pack("<HHBH", 855, 1710, 8, 0) + len(DATA).to_bytes(3, "little") + DATA
    return TZX + tzx_loop(turbo, 1000) + tzx_loop(pure, 1000)


def tzx_jump_loop():
    # Jumps back for ever: refused once too long.
    return TZX + VARIED + b"\x23" + struct.pack("<h", -1)


def text_repeats():
    return b"WVL 0\nREP 250 { REP 65535 { +100 -100 } }\nREP 250 { REP 65535 { +100 -50 } +7 }\n"


def csw(pieces):
    # Deflated a piece at a time: the test's own memory stays small, as the
    # children's peak it measures starts from a copy of it.
    z, raw, out = zlib.compressobj(9), 0, []
    for piece in pieces:
        raw += len(piece)
        out.append(z.compress(piece))
    out.append(z.flush())
    return (b"Compressed Square Wave\x1a" + bytes([2, 0]) + struct.pack("<II", 44100, raw) + bytes([2, 0, 0])
            + bytes(16) + b"".join(out))


def csw_zrle():
    return csw(bytes([16]) * (1 << 20) for _ in range(32))


def csw_pattern():
    return csw(bytes(range(1, 256)) * 4096 for _ in range(32))


def block(data):
    return data + bytes([functools.reduce(lambda a, b: a ^ b, data)])


def tap_large():
    rnd = random.Random(1)
    out = b""
    for _ in range(15):
        b = block(b"\xff" + rnd.randbytes(65000))
        out += struct.pack("<H", len(b)) + b
    return out


def tzx_large():
    rnd = random.Random(2)
    out = TZX
    for _ in range(15):
        b = block(b"\xff" + rnd.randbytes(65000))
        out += b"\x10" + struct.pack("<HH", 1000, len(b)) + b
    return out


def tzx_symbols(flags):
    # A generalized data block of 16 KB choosing at random between two
    # symbols of 255 varied pulses: no stretch recurs right after itself.
    defs = b"".join(bytes([flags]) + b"".join(struct.pack("<H", 300 + 7 * ((k * 31 + s * 101) % 255))
                                              for k in range(255)) for s in range(2))
    stream = random.Random(19).randbytes(16 << 10)
    body = struct.pack("<HIBBIBB", 0, 0, 0, 0, len(stream) * 8, 255, 2) + defs + stream
    return TZX + b"\x19" + struct.pack("<I", len(body)) + body


def tzx_calls():
    # Two call sequences picking at random between two pulse sequences of
    # 255 varied pulses, 120000 calls in all: 240 KB.
    rnd = random.Random(7)
    pulses = [b"\x13\xff" + b"".join(struct.pack("<H", 300 + 7 * ((k * 31 + s * 101) % 255)) for k in range(255))
              for s in range(2)]
    # Blocks: calls, calls, jump past the end, A, return, B, return.
    calls = [b"\x26" + struct.pack("<H", 60000) + b"".join(
        struct.pack("<h", (3 if rnd.random() < 0.5 else 5) - at) for _ in range(60000)) for at in range(2)]
    return TZX + b"".join(calls) + b"\x23" + struct.pack("<h", 5) + pulses[0] + b"\x27" + pulses[1] + b"\x27"


def csw_choices():
    # Z-RLE of 130000 random picks of two stretches of 255 pulse lengths:
    # the deflated data refers back to earlier copies (190 KB).
    rnd = random.Random(5)
    a, b = bytes(rnd.sample(range(1, 256), 255)), bytes(rnd.sample(range(1, 256), 255))
    return csw(b"".join(a if rnd.random() < 0.5 else b for _ in range(1000)) for _ in range(130))


def cas_random():
    # 1 MB of random bits in a cassette bit file: 8 million bits.
    return random.Random(4).randbytes(1 << 20)


def tap_flips():
    # 1 MB of data whose bits change on most bits (85%) in no pattern.
    rnd = random.Random(3)
    out = b""
    for _ in range(15):
        data, bit = bytearray(65000), 0
        for k in range(65000):
            for _ in range(8):
                bit ^= rnd.random() < 0.85
                data[k] = data[k] << 1 | bit
        b = block(b"\xff" + data)
        out += struct.pack("<H", len(b)) + b
    return out


class TapeMemory(zxtest.TempDirTest):
    def test_small_files_of_long_signals_take_little_memory(self):
        cfg = zxtest.machine_config(self.path("m.cfg"))
        for name, make, loads in (
                ("loop.tzx", tzx_tone_loop, True), ("pilots.tzx", tzx_pilots, True),
                ("varied.tzx", tzx_varied_loop, True), ("sequence.tzx", tzx_loops_in_sequence, True),
                ("data.tzx", tzx_data_loops, True), ("jump.tzx", tzx_jump_loop, False),
                ("rep.txt", text_repeats, True), ("one-run.csw", csw_zrle, True), ("pattern.csw", csw_pattern, True),
                ("large.tap", tap_large, True), ("large.tzx", tzx_large, True),
                ("symbols.tzx", functools.partial(tzx_symbols, 0), True),
                ("symbols-held.tzx", functools.partial(tzx_symbols, 1), True), ("flips.tap", tap_flips, True),
                ("calls.tzx", tzx_calls, True), ("choices.csw", csw_choices, True),
                ("random.cas", cas_random, True)):
            with self.subTest(name=name):
                data = make()
                self.assertLessEqual(len(data), 1 << 20)
                with open(self.path(name), "wb") as f:
                    f.write(data)
                # Loaded, and positioned far into it.
                r = zxtest.run([program("zxorv"), "-q", "-c", cfg, "-I", f'cassette {{ read = "{name}" }}'],
                               stdin=b"m emu.cas.load 100000\nq\n", cwd=self.dir, timeout=120)
                self.assertEqual(r.returncode, 0, r.stderr)
                if loads:
                    self.assertNotIn(b"failed", r.stderr)
                    self.assertNotIn(b"[000.0] [000.0]", r.stdout)
                else:
                    self.assertIn(b"failed", r.stderr)
                # The largest of the runs so far, each smaller than the last bound.
                self.assertLess(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, LIMIT_KB)


if __name__ == "__main__":
    zxtest.main()
