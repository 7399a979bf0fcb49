#!/usr/bin/env python3
"""Cassette round trip through the built programs: files encoded by tapemake
as cassette bits, turned into PCM by mkwave in each waveform and decoded by
unwave, must come back bit for bit.

usage: roundtrip.py TAPEMAKE MKWAVE UNWAVE
"""
import os
import subprocess
import sys
import tempfile

tapemake, mkwave, unwave = sys.argv[1:4]


def run(args, data=b""):
    p = subprocess.run(args, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if p.returncode != 0:
        sys.exit("%s failed (%d): %s" % (args, p.returncode, p.stderr.decode()))
    return p.stdout, p.stderr


failures = []
with tempfile.TemporaryDirectory() as tmp:
    basic = os.path.join(tmp, "prog.bas")
    with open(basic, "wb") as f:
        f.write(b"10 PRINT \"HELLO\"\r\n20 GOTO 10\n" * 20)
    image = os.path.join(tmp, "screen.bin")
    with open(image, "wb") as f:
        f.write(bytes((i * 37 + (i >> 8)) & 0xFF for i in range(3000)))
    bits, _ = run([tapemake, "-d", "0", "-f", basic, "PROG", "a",
                   "-S", "0xb800", "-O", "0", "-f", image, "SCREEN", "m"])
    assert len(bits) > 4000, "tapemake wrote too little"

    # The end of the recording ends its last period; a moment of silence
    # after it, as on a real tape, changes nothing.
    silence = bytes(16)
    cases = [
        (["-q"], []), (["-s"], []), (["-w"], []),
        (["-q", "-v", "20"], []), (["-s", "-v", "127"], ["-l"]), (["-w"], ["-l"]),
    ]
    for wave_opts, unwave_opts in cases:
        pcm, _ = run([mkwave] + wave_opts, bits)
        for tail in (b"", silence):
            back, report = run([unwave] + unwave_opts, pcm + tail)
            name = " ".join(wave_opts + unwave_opts) + (" + silence" if tail else "")
            if back != bits:
                failures.append("%s: %d bytes back of %d, first difference at %s" % (
                    name, len(back), len(bits),
                    next((i for i, (a, b) in enumerate(zip(back, bits)) if a != b), "end")))
            elif report:
                failures.append("%s: unexpected report %r" % (name, report[:80]))

    # Files named on the command line give the same result as a pipe.
    cas = os.path.join(tmp, "prog.cas")
    with open(cas, "wb") as f:
        f.write(bits)
    pcm, _ = run([mkwave, "-w", cas])
    pcmfile = os.path.join(tmp, "prog.pcm")
    with open(pcmfile, "wb") as f:
        f.write(pcm)
    back, _ = run([unwave, pcmfile])
    if back != bits:
        failures.append("named files: round trip differs")

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
