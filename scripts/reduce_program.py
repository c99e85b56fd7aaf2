#!/usr/bin/env python3
"""Reduces a Luau program whose round trip fails at one combination to a
small program that still fails there in the same way.

  reduce_program.py BUILD_DIR PROGRAM.luau LEVEL DEBUG MODE [OUT.luau]

LEVEL and DEBUG are 0, 1 or 2, MODE is normal (Roblox types) or exact. The
program must run under luau; its round trip (compile, decompile, run the
decompiled text) must fail: by printing something else, by not compiling,
or by not decompiling. The reducer removes statements (at every depth,
but not a return that gives a value), elseif and else arms, and unwraps
blocks into their bodies, keeping each change after which the program
still runs (reading no global it did not set, printing no address) and
its round trip still fails the same way; it writes the result to OUT (default PROGRAM.reduced.luau)
and prints it with what it prints and what the decompiled text prints.
The generator indents by four spaces, which the reducer reads as blocks.
The Luau tools come from ../shared/tools/luau/bin or MORDWYN_LUAU_BIN.
"""
import os
import pathlib
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent


def strict(text):
    """The program run where reading a global it has not set is an error.
    Removing a local's declaration turns its uses into reads of a global that
    is nil, which fails in other ways (a nil in a table constructor makes its
    length depend on the layout), so a candidate must not do that."""
    level = 1
    while f"]{'=' * level}]" in text:
        level += 1
    quote = "=" * level
    return (f"local source = [{quote}[\n{text}]{quote}]\n"
            "local env = setmetatable({}, {__index = function(_, key)\n"
            "    local value = _G[key]\n"
            "    if value == nil then error(\"global \" .. tostring(key) .. \" read before set\") end\n"
            "    return value\n"
            "end})\n"
            "local chunk = assert(loadstring(source))\n"
            "setfenv(chunk, env)\n"
            "chunk()\n")
BIN = pathlib.Path(os.environ.get("MORDWYN_LUAU_BIN", ROOT.parent / "shared/tools/luau/bin"))


def run(args, timeout=10):
    try:
        p = subprocess.run(args, capture_output=True, timeout=timeout)
        return p.returncode, p.stdout + p.stderr
    except subprocess.TimeoutExpired:
        return -1, b"timeout"


class RoundTrip:
    def __init__(self, build, level, debug, mode, work):
        self.tool = str(pathlib.Path(build) / "tools/mordwyn-decompile")
        self.level, self.debug = level, debug
        self.args = ["--exact"] if mode == "exact" else ["--types", "roblox"]
        self.work = pathlib.Path(work)
        self.tests = 0

    def outcome(self, text):
        """(how the round trip fails or None, what the program prints, what the decompiled text prints)."""
        self.tests += 1
        src, code, back = self.work / "p.luau", self.work / "p.luauc", self.work / "d.luau"
        src.write_text(strict(text))
        status, _ = run([str(BIN / "luau"), str(src)])
        if status != 0:
            return "broken", b"", b""
        src.write_text(text)
        # At the level compiled: -O2 inlining may read an operand after the
        # inlined body of a call beside it, where lower levels read it first.
        status, expected = run([str(BIN / "luau"), f"-O{self.level}", str(src)])
        # An address printed (a table or function where a value was) differs from run to run.
        if status != 0 or any(kind + b": 0x" in expected for kind in (b"table", b"function", b"thread", b"userdata")):
            return "broken", expected, b""
        status, bytecode = run([str(BIN / "luau-compile"), "--binary", f"-O{self.level}", f"-g{self.debug}", str(src)])
        if status != 0:
            return "broken", expected, b""
        code.write_bytes(bytecode)
        p = subprocess.run([self.tool, *self.args, str(code)], capture_output=True, timeout=60)
        if p.returncode != 0:
            return "no decompile", expected, p.stderr
        back.write_bytes(p.stdout)
        status, got = run([str(BIN / "luau"), str(back)])
        if status == 0 and got == expected:
            return None, expected, got
        if run([str(BIN / "luau-compile"), "--null", str(back)])[0] != 0:
            return "no compile", expected, got
        return "differs", expected, got


def indent(line):
    return len(line) - len(line.lstrip(" "))


def continues(line):
    """Whether the line goes on with the statement before it (a closer or another arm)."""
    word = line.strip()
    if word.startswith(("}", ")")):
        return True
    first = word.split(" ", 1)[0].split("(", 1)[0].rstrip(",;)")
    return first in ("end", "else", "elseif", "until")


def statement_end(lines, i):
    k = indent(lines[i])
    j = i + 1
    while j < len(lines) and (not lines[j].strip() or indent(lines[j]) > k or
                              (indent(lines[j]) == k and continues(lines[j]))):
        j += 1
    return j


def edits(lines):
    """Every candidate edit as (start, end, replacement lines), largest first."""
    out = []
    for i, line in enumerate(lines):
        if not line.strip():
            continue
        k, word = indent(line), line.strip()
        if word == "else" or word.startswith("elseif "):
            j = i + 1
            while j < len(lines) and (not lines[j].strip() or indent(lines[j]) > k):
                j += 1
            out.append((i, j, []))
            continue
        if continues(line):
            continue
        end = statement_end(lines, i)
        # A function left without its result gives nil, which fails in other
        # ways (a nil in a table constructor makes its length depend on the layout).
        if not word.startswith("return "):
            out.append((i, end, []))
        # A block replaced by its first arm's body, one level shallower.
        if end - i >= 3 and (word == "do" or word.startswith(("if ", "while ", "for ", "repeat"))):
            body = []
            for b in lines[i + 1:end]:
                if b.strip() and indent(b) <= k:
                    break
                body.append(b[4:] if b.startswith("    ") else b)
            out.append((i, end, body))
    out.sort(key=lambda e: (e[0] - e[1], e[0]))
    return out


def reduce(lines, trip, wanted):
    changed = True
    while changed:
        changed = False
        tried = set()
        for start, end, body in edits(lines):
            candidate = lines[:start] + body + lines[end:]
            key = "\n".join(candidate)
            if key in tried:
                continue
            tried.add(key)
            if trip.outcome(key + "\n")[0] == wanted:
                lines = candidate
                changed = True
                break
    return lines


def main():
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    build, program, level, debug, mode = sys.argv[1:6]
    out = pathlib.Path(sys.argv[6]) if len(sys.argv) > 6 else pathlib.Path(program).with_suffix(".reduced.luau")
    with tempfile.TemporaryDirectory() as work:
        trip = RoundTrip(build, level, debug, mode, work)
        text = pathlib.Path(program).read_text()
        wanted = trip.outcome(text)[0]
        if wanted in (None, "broken"):
            sys.exit(f"{program}: the round trip at -O{level} -g{debug} {mode} does not fail ({wanted or 'it behaves alike'})")
        lines = reduce([l for l in text.splitlines() if l.strip()], trip, wanted)
        result = "\n".join(lines) + "\n"
        out.write_text(result)
        _, expected, got = trip.outcome(result)
        print(f"-- {out} ({len(lines)} lines, {trip.tests} round trips): {wanted} at -O{level} -g{debug} {mode}")
        print(result, end="")
        print("-- prints:\n" + expected.decode(errors="replace"), end="")
        print("-- decompiled prints:\n" + got.decode(errors="replace"), end="")


if __name__ == "__main__":
    main()
