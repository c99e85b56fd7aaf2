#!/usr/bin/env python3
"""Writes the seeds of fuzz_c_interface: each is one options byte followed
by a model or place file. The byte's bits: 1 Roblox opcode encoding, 2 exact
mode, 4 no type system, 8 no statistics pointer, 16 no error pointer.

The files hold scripts the Luau compiler wrote from the programs of
fuzz/seeds/decompile/ (a few per file, at rotating levels), Roblox-encoded
fixture scripts, a place whose Workspace holds scripts, and two of the real
(LZ4-compressed) files of tests/data/rbx.

Usage: python3 fuzz/seeds/c_interface/make_seeds.py [LUAU_BIN]   (from anywhere)
"""
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[2]
sys.path.insert(0, str(ROOT / "scripts"))
from demo_model import model_bytes  # noqa: E402

BIN = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT.parent / "shared/tools/luau/bin"
CLASSES = ["Script", "LocalScript", "ModuleScript"]
LEVELS = [("-O0", "-g0"), ("-O1", "-g1"), ("-O2", "-g2"), ("-O2", "-g0"), ("-O1", "-g2")]
MODES = [0, 2, 4, 6, 8, 16]


def seed(name, mode, data):
    (HERE / f"{name}.seed").write_bytes(bytes([mode]) + data)


def compiled(program, level):
    return subprocess.run([str(BIN / "luau-compile"), "--binary", *level, str(program)],
                          check=True, capture_output=True).stdout


for old in HERE.glob("*.seed"):
    old.unlink()

programs = sorted((ROOT / "fuzz/seeds/decompile").glob("*.luau"))
for i in range(0, len(programs), 2):
    group = programs[i:i + 2]
    n = i // 2
    scripts = [(p.stem, CLASSES[(n + k) % 3], compiled(p, LEVELS[(n + k) % len(LEVELS)])) for k, p in enumerate(group)]
    seed("model-" + "-".join(p.stem for p in group), MODES[n % len(MODES)], model_bytes(scripts))

seed("place-" + programs[0].stem, 4, model_bytes([(programs[0].stem, "Script", compiled(programs[0], LEVELS[1]))],
                                                 place=True))

roblox = ROOT / "tests/data/luau/roblox"
fixtures = ["constant_folding.O1g1", "closures_upvalues.O2g0", "if_chains.O1g1"]
scripts = [(f.split(".")[0], CLASSES[k], (roblox / f"{f}.luauc").read_bytes()) for k, f in enumerate(fixtures)]
seed("roblox-model", 1, model_bytes(scripts))
seed("roblox-place", 3, model_bytes(scripts[:1], place=True))

seed("demo-scripts", 0, (ROOT / "samples/demo-scripts.rbxm").read_bytes())
for mode, name in [(0, "default-inserted-modulescript.rbxm"), (2, "ref-child.rbxm")]:
    seed(name.split(".")[0], mode, (ROOT / "tests/data/rbx" / name).read_bytes())
