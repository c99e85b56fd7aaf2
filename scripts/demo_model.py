#!/usr/bin/env python3
"""The demo's sample model: builds it from the programs in samples/programs
(compiled by the real Luau compiler) and prints the Source of a script in a
rebuilt model.

  demo_model.py build LUAU_COMPILE OUT.rbxm   one Script, LocalScript and ModuleScript
  demo_model.py show FILE.rbxm NAME [LINES]   the first lines of script NAME's Source

Only stored (uncompressed) chunks are written, and read back; the library
writes its new Source chunks stored as well.
"""
import pathlib
import struct
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
PROGRAMS = [("Greeter", "Script", "Greeter.server.luau"),
            ("Countdown", "LocalScript", "Countdown.client.luau"),
            ("Scoring", "ModuleScript", "Scoring.module.luau")]


def u32(v):
    return struct.pack("<I", v)


def string(b):
    return u32(len(b)) + b


def referents(values):
    """Interleaved zigzag deltas, most significant byte first."""
    words, last = [], 0
    for v in values:
        d = v - last
        last = v
        words.append(((d << 1) ^ (d >> 31)) & 0xFFFFFFFF)
    return bytes((w >> shift) & 0xFF for shift in (24, 16, 8, 0) for w in words)


def chunk(name, body):
    return name.ljust(4, b"\0") + u32(0) + u32(len(body)) + u32(0) + body


def model_bytes(scripts, place=False):
    """A model (or, with a Workspace service holding the scripts, a place)
    of one instance per (name, class, bytecode) script, every chunk stored."""
    chunks, parents = [], []
    if place:
        chunks.append(chunk(b"INST", u32(0) + string(b"Workspace") + b"\1" + u32(1) + referents([0]) + b"\1"))
        parents.append(-1)
    for name, class_name, bytecode in scripts:
        cls = len(parents)
        chunks.append(chunk(b"INST", u32(cls) + string(class_name.encode()) + b"\0" + u32(1) + referents([cls])))
        chunks.append(chunk(b"PROP", u32(cls) + string(b"Name") + bytes([1]) + string(name.encode())))
        chunks.append(chunk(b"PROP", u32(cls) + string(b"Bytecode") + bytes([29]) + string(bytecode)))
        parents.append(0 if place else -1)
    n = len(parents)
    chunks.append(chunk(b"PRNT", b"\0" + u32(n) + referents(list(range(n))) + referents(parents)))
    chunks.append(chunk(b"END", b"</roblox>"))
    header = b"<roblox!" + bytes([0x89, 0xFF, 0x0D, 0x0A, 0x1A, 0x0A]) + struct.pack("<HII", 0, n, n) + bytes(8)
    return header + b"".join(chunks)


def build(compiler, out):
    scripts = []
    for name, class_name, program in PROGRAMS:
        bytecode = subprocess.run([compiler, "--binary", "-O1", "-g1", str(ROOT / "samples/programs" / program)],
                                  check=True, capture_output=True).stdout
        scripts.append((name, class_name, bytecode))
    pathlib.Path(out).write_bytes(model_bytes(scripts))


def show(path, wanted, count):
    data = pathlib.Path(path).read_bytes()
    pos, classes, props = 32, {}, {}
    while pos + 16 <= len(data):
        name = data[pos:pos + 4].rstrip(b"\0")
        packed, size = struct.unpack_from("<II", data, pos + 4)
        body = data[pos + 16:pos + 16 + (packed or size)]
        pos += 16 + (packed or size)
        if name == b"END":
            break
        if packed:
            continue  # the demo model stores every chunk it reads
        cls = struct.unpack_from("<I", body, 0)[0]
        length = struct.unpack_from("<I", body, 4)[0]
        label = body[8:8 + length]
        if name == b"INST":
            classes[cls] = label.decode()
        elif name == b"PROP" and body[8 + length] == 1:
            value_length = struct.unpack_from("<I", body, 9 + length)[0]
            props[(cls, label.decode())] = body[13 + length:13 + length + value_length]
    for (cls, prop), value in props.items():
        if prop == "Name" and value.decode() == wanted:
            source = props.get((cls, "Source"), b"").decode(errors="replace").splitlines()
            print(f"--- {wanted} ({classes.get(cls, '?')}), first {count} lines of its Source ---")
            print("\n".join(source[:count]))
            return
    sys.exit(f"no script named {wanted} in {path}")


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "build":
        build(sys.argv[2], sys.argv[3])
    elif len(sys.argv) >= 4 and sys.argv[1] == "show":
        show(sys.argv[2], sys.argv[3], int(sys.argv[4]) if len(sys.argv) > 4 else 20)
    else:
        sys.exit(__doc__)
