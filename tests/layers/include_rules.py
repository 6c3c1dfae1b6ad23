"""The include rule of the runtime's units: which folders may include which.

A unit is a folder of runtime/ with its own files. An include of a unit
resolves, as the compiler sees it, against the including file's folder, then
runtime/include (the translated-code contract), then runtime/, then the
launcher library's public folders (launcher/ and each folder below it; a
header in launcher/<part>/ belongs to the unit "launcher/<part>"). Every
resolved header belongs to a unit; a unit may include its own headers, the
contract and the units listed after its name in the rules file. Headers
named *_internal.h belong to their unit alone. An include that resolves nowhere is
reported too, so that a misspelt path cannot slip past the rule.

Run as a script to check a tree: include_rules.py [ROOT [RULES]]."""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_SUFFIXES = (".h", ".c", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
CONTRACT = "include"
LAUNCHER = "launcher"


def read_rules(path):
    """{unit: [allowed pattern, ...]} from the rules file."""
    rules = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            unit, sep, deps = line.partition(":")
            if not sep or not unit.strip():
                raise ValueError(f"{path}:{number}: expected 'unit: dependency ...'")
            rules[unit.strip()] = deps.split()
    return rules


def allows(patterns, unit):
    for p in patterns:
        if p == unit or (p.endswith("/*") and (unit == p[:-2] or unit.startswith(p[:-1]))):
            return True
    return False


def source_files(runtime):
    for folder, dirs, files in os.walk(runtime):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(folder, name)


def resolve(runtime, including, name):
    """The header an include names, relative to runtime/ (a launcher header
    as launcher/<name>), or None."""
    for base in (os.path.dirname(including), os.path.join(runtime, CONTRACT), runtime):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate):
            return os.path.relpath(candidate, runtime)
    launcher = os.path.join(os.path.dirname(runtime), LAUNCHER)
    for folder, dirs, _files in os.walk(launcher):
        dirs.sort()
        candidate = os.path.normpath(os.path.join(folder, name))
        if os.path.isfile(candidate):
            return os.path.join(LAUNCHER, os.path.relpath(candidate, launcher))
    return None


def violations(root, rules):
    """Every include in root/runtime that breaks the rules, as text lines."""
    runtime = os.path.join(root, "runtime")
    found = []
    for path in source_files(runtime):
        rel = os.path.relpath(path, runtime)
        unit = os.path.dirname(rel)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for match in INCLUDE.finditer(text):
            name = match.group(1)
            line = text.count("\n", 0, match.start()) + 1
            where = f"runtime/{rel}:{line}: {unit} includes \"{name}\""
            header = resolve(runtime, path, name)
            if header is None:
                found.append(f"{where}, which is no header of the runtime")
                continue
            owner = os.path.dirname(header)
            if owner == unit or owner == CONTRACT:
                continue
            if header.endswith("_internal.h"):
                found.append(f"{where}, a header internal to {owner}")
            elif unit not in rules:
                found.append(f"{where}, but {unit} has no line in the rules")
            elif not allows(rules[unit], owner):
                found.append(f"{where}, but {unit} may not include {owner}")
    return found


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(HERE))
    rules_path = argv[2] if len(argv) > 2 else os.path.join(HERE, "allowed_includes.txt")
    found = violations(root, read_rules(rules_path))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
