#!/usr/bin/env python3
"""Compares the dynamic symbols libznk_core defines with cmake/exports.txt.

Every defined symbol must belong to a listed name (a class, a function or a
namespace-level object: the symbol itself, a member, or a template instance of
it), no listed name may be missing, and no symbol may belong to a name listed
with a leading "!" (internals nested in exported classes)."""
import subprocess
import sys

PREFIXES = ("typeinfo name for ", "typeinfo for ", "vtable for ", "VTT for ",
            "non-virtual thunk to ", "virtual thunk to ", "guard variable for ")


def owner_name(symbol):
    for p in PREFIXES:
        if symbol.startswith(p):
            symbol = symbol[len(p):]
            break
    depth, out = 0, []
    for ch in symbol:
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif ch == "(" and depth == 0:
            break
        elif depth == 0:
            out.append(ch)
    return "".join(out).strip()


def belongs(name, entry):
    return name == entry or name.startswith(entry + "::")


def main(library, listing):
    allowed, hidden = [], []
    for line in open(listing):
        line = line.split("#", 1)[0].strip()
        if line:
            (hidden if line.startswith("!") else allowed).append(line.lstrip("!"))
    out = subprocess.run(["nm", "-D", "--defined-only", "-C", library], check=True,
                         capture_output=True, text=True).stdout
    used, failures = set(), []
    for row in out.splitlines():
        parts = row.split(" ", 2)
        if len(parts) < 3 or parts[1] == "A":
            continue
        symbol = parts[2]
        if symbol.startswith("sqlite3_"):
            continue
        name = owner_name(symbol)
        matches = [e for e in allowed + hidden if belongs(name, e)]
        best = max(matches, key=len) if matches else None
        if best is None:
            failures.append("not in the export list: " + symbol)
        elif best in hidden:  # the longest match: no listed name nests deeper
            failures.append("internal symbol exported: " + symbol)
        else:
            used.add(best)
    for entry in allowed:
        if entry not in used:
            failures.append("listed but not exported: " + entry)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
