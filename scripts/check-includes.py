#!/usr/bin/env python3
"""Lists every include of one source folder's header by another under src/
and fails on one against the layer order: a folder includes only folders of
a lower layer. Each program under src/tools/ is a folder of its own.

Usage: check-includes.py [source-root] [--list]
"""
import os
import re
import sys

# Lowest first; folders of one layer may not include each other.
LAYERS = [
    ["common"],
    ["cpu", "config"],
    ["tape", "sound", "terminal", "images", "chardev"],
    ["spectrum"],
    ["snapshot"],
    ["monitor"],
    ["emulator", "tools/*"],
    # The browser's frame: the desktop frame's message dispatcher, its own entry.
    ["web"],
]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def folder_of(path):
    """The folder a path under src/ belongs to: "tools/rlg" or "spectrum"."""
    parts = path.split("/")
    if parts[0] == "tools" and len(parts) > 2:
        return "tools/" + parts[1]
    return parts[0] if len(parts) > 1 else None


def layer_of(folder):
    for rank, names in enumerate(LAYERS):
        for name in names:
            if name == folder or (name.endswith("/*") and folder.startswith(name[:-1])):
                return rank
    return None


def main(argv):
    listing = "--list" in argv
    args = [a for a in argv if a != "--list"]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    faults = []
    edges = set()
    for dirpath, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            src = folder_of(rel)
            if src is None:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    dst = folder_of(m.group(1))
                    if dst is None or dst == src:
                        continue
                    edges.add((src, dst))
                    a, b = layer_of(src), layer_of(dst)
                    if a is None:
                        faults.append(f"{rel}:{number}: folder {src} has no layer")
                    elif b is None:
                        faults.append(f"{rel}:{number}: includes {m.group(1)}, a folder with no layer")
                    elif b >= a:
                        faults.append(f"{rel}:{number}: {src} includes {m.group(1)} of a layer not below it")
    if listing:
        for src, dst in sorted(edges):
            print(f"{src} -> {dst}")
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"{len(faults)} include(s) against the layer order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
