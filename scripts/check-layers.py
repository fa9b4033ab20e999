#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

Layers, lowest first: common < decode < rules < outputs < detection < engine
< ui < tools. A file of src/<layer>/ (or tools/) may include its own layer and
those below it; tests and benchmarks may include anything.
"""
import pathlib
import re
import sys

LAYERS = ["common", "decode", "rules", "outputs", "detection", "engine", "ui", "tools"]
RANK = {name: i for i, name in enumerate(LAYERS)}
INCLUDE = re.compile(r'\s*#\s*include\s+"([^/"]+)/')


def layer_of(path: pathlib.Path) -> str | None:
    parts = path.parts
    if parts[0] == "tools":
        return "tools"
    if parts[0] == "src" and len(parts) > 2:
        return parts[1]
    return None


def main() -> int:
    root = pathlib.Path(__file__).resolve().parent.parent
    faults = []
    for top in ("src", "tools"):
        for path in sorted((root / top).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            relative = path.relative_to(root)
            layer = layer_of(relative)
            if layer not in RANK:
                faults.append(f"{relative}: in no layer ({', '.join(LAYERS)})")
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if match and match.group(1) in RANK and RANK[match.group(1)] > RANK[layer]:
                    faults.append(f"{relative}:{number}: {layer} includes {match.group(1)}/, a layer above it")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
