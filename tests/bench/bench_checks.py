#!/usr/bin/env python3
"""Every benchmark checks what it times.

Runs a benchmark program twice in a quick run (VELMORANT_BENCH_QUICK), each
time in a fresh scratch folder that is its working and temporary folder and
must be left empty, as must the program's own folder and every folder named
with --untouched be left as they were:

- as built: it must exit with 0, every benchmark reporting a time and none
  an error;
- with its checks broken (VELMORANT_BENCH_BREAK_CHECKS): it must exit with
  1 and report no time. Every benchmark that ran must have stopped with an
  error saying what its check found, and the same benchmarks must have run
  as before. A program that checks its results before any benchmark runs
  stops there instead, printing the text given with --broken-says.

With --check, the program's own --check mode is run instead: 0 as built,
1 and the --broken-says text with the checks broken.

    bench_checks.py [--check] [--broken-says TEXT] [--untouched DIR]... PROGRAM [ARGS...]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile


def run(program, args, broken):
    """The program's exit status, its output and the runs it reported."""
    with tempfile.TemporaryDirectory() as scratch, tempfile.TemporaryDirectory() as results:
        report = os.path.join(results, "runs.json")
        env = dict(os.environ, TMPDIR=scratch, VELMORANT_BENCH_QUICK="1")
        env.pop("VELMORANT_BENCH_BREAK_CHECKS", None)
        if broken:
            env["VELMORANT_BENCH_BREAK_CHECKS"] = "1"
        if "--check" not in args:
            args = args + ["--benchmark_out=" + report, "--benchmark_out_format=json"]
        done = subprocess.run([program] + args, cwd=scratch, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, errors="replace", timeout=600)
        runs = []
        if os.path.exists(report) and os.path.getsize(report) > 0:
            with open(report) as f:
                runs = [r for r in json.load(f)["benchmarks"] if r.get("run_type") == "iteration"]
        left = os.listdir(scratch)
    return done.returncode, done.stdout, runs, left


def entries(folder):
    """A folder's entries and their modification times: writing a file in
    it, or making or removing an entry in a folder within, changes them.
    CTest's own folder, in the build folder, is left out."""
    found = {}
    for entry in os.scandir(folder):
        if entry.name != "Testing":
            found[entry.name] = entry.stat(follow_symlinks=False).st_mtime_ns
    return found


def changes(folder, before):
    after = entries(folder)
    return [f"{os.path.join(folder, name)} ({'made' if name not in before else 'removed' if name not in after else 'changed'})"
            for name in sorted(set(before) | set(after)) if before.get(name) != after.get(name)]


def report_line(output, name):
    """The console line that reports a run."""
    for line in output.splitlines():
        if line == name or line.startswith(name + " "):
            return line
    return None


def problems_as_built(status, output, runs, check_mode):
    if status != 0:
        return [f"exited with {status}, not 0"]
    if check_mode:
        return []
    if not runs:
        return ["reported no benchmark"]
    found = []
    for r in runs:
        line = report_line(output, r["name"])
        if r.get("error_occurred"):
            found.append(f"{r['name']} stopped with an error: {r.get('error_message')}")
        elif line is None or "ERROR OCCURRED" in line:
            found.append(f"{r['name']} reported no time")
    return found


def problems_broken(status, output, runs, built_names, broken_says):
    found = [] if status == 1 else [f"exited with {status}, not 1"]
    if not runs:
        if not broken_says:
            found.append("no benchmark ran")
        elif broken_says not in output:
            found.append(f"did not say {broken_says!r}")
        return found
    names = [r["name"] for r in runs]
    if names != built_names:
        found.append(f"ran {len(names)} benchmarks, not the {len(built_names)} it runs as built")
    for r in runs:
        line = report_line(output, r["name"]) or ""
        if not r.get("error_occurred") or not r.get("error_message"):
            found.append(f"{r['name']} reported a time")
        elif "ERROR OCCURRED" not in line:
            found.append(f"{r['name']} did not report its error: {line!r}")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check", action="store_true", help="the program's --check mode")
    parser.add_argument("--broken-says", default="", help="what the program's own check prints when broken")
    parser.add_argument("--untouched", action="append", default=[], help="a folder the program must not write into")
    parser.add_argument("program")
    parser.add_argument("args", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    program = os.path.abspath(options.program)
    untouched = sorted({os.path.dirname(program)} | {os.path.abspath(d) for d in options.untouched})
    args = (["--check"] if options.check else []) + options.args

    failed = False
    built_names = []
    for broken in (False, True):
        before = {folder: entries(folder) for folder in untouched}
        status, output, runs, left = run(program, args, broken)
        if broken:
            found = problems_broken(status, output, runs, built_names, options.broken_says)
        else:
            found = problems_as_built(status, output, runs, options.check)
            built_names = [r["name"] for r in runs]
        if left:
            found.append("left in its scratch folder: " + ", ".join(sorted(left)))
        for folder in untouched:
            found += ["wrote " + change for change in changes(folder, before[folder])]
        what = "with its checks broken" if broken else "as built"
        outcome = f"{len(runs)} benchmarks" if runs else "stopped before any benchmark"
        print(f"{os.path.basename(options.program)} {' '.join(args)} {what}: "
              + ("; ".join(found) if found else f"as expected ({outcome})"))
        if found:
            failed = True
            print(output)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
