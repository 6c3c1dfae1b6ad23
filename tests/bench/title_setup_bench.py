#!/usr/bin/env python3
"""Title setup: what setting up a player's disc costs on a built checkout,
against building the title's generated units alone, for synthetic programs
of a chosen size.

For each size a synthetic PS-X EXE (translation_scale_bench's program) is
packed on a disc, and the project is reset to a checkout without a title
(no game.toml, seeds.txt or generated/). The setup is then timed as the
launcher's "Generate & rebuild" runs it: the generator writes game.toml
from the disc and translates it, the helper's rebuild builds only what
changed, and the rebuilt program starts and checks the disc. Its units are
then compiled again alone, with the build's own commands from
compile_commands.json, as many at once as the machine has cores. Reported
per size: the setup's steps, the units alone and the ratio of the two.

    title_setup_bench.py --project DIR [--kib N ...] [--make-disc TOOL]

DIR is a built copy of this source tree outside the temporary folder
(scripts/run, or the end-to-end test's copy); its build folder is
DIR/build. The sizes default to 64 KiB and 1 MiB of text. Nothing here is
timed against a limit: the figures are reported for reading.
"""

import argparse
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import translation_scale_bench as scale  # noqa: E402


def reset_project(project):
    for name in ("game.toml", "seeds.txt", ".velmorant_last_generate"):
        path = os.path.join(project, name)
        if os.path.lexists(path):
            os.remove(path)
    shutil.rmtree(os.path.join(project, "generated"), ignore_errors=True)


def make_disc(tool, kib, folder):
    exe = os.path.join(folder, "setup.exe")
    words = scale.program(kib * 256, scale.LONG_FUNCTION_WORDS)
    words += [scale.NOP] * (-len(words) % 512)  # a disc's program fills whole sectors
    scale.write_exe(exe, words)
    boot = "BNCH_%03d.%02d" % (kib // 100, kib % 100)
    base = os.path.join(folder, "bench%d" % kib)
    subprocess.run([tool, "--name", boot, exe, base], check=True, stdout=subprocess.DEVNULL)
    return base + ".cue"


def timed(argv, cwd, log):
    t0 = time.monotonic()
    with open(log, "ab") as out:
        subprocess.run(argv, cwd=cwd, check=True, stdout=out, stderr=subprocess.STDOUT)
    return time.monotonic() - t0


def setup(project, disc, log):
    """The setup's steps as the launcher and its helper run them: seconds
    per step."""
    cli = os.path.join(project, "velmorant", "velmorant_cli.py")
    build = os.path.join(project, "build")
    steps = {}
    steps["generate"] = timed([sys.executable, cli, "generate", "--project-root", project, "--config",
                               "game.toml", "--disc", disc, "--gen-marker", "title_dispatch.c"], project, log)
    steps["rebuild"] = timed([sys.executable, cli, "rebuild", "--project-root", project, "--config", "game.toml",
                              "--build-dir", build, "--target", "velmorant", "--exe-basename", "velmorant",
                              "--no-pgo", "--prune-after", "build-intermediates"], project, log)
    steps["relaunch"] = timed([os.path.join(build, "velmorant"), "--launcher-disc-check", "--disc", disc],
                              build, log)
    return steps


def unit_commands(project):
    """The build's compile commands of the generated units."""
    generated = os.path.join(project, "generated") + os.sep
    with open(os.path.join(project, "build", "compile_commands.json")) as f:
        entries = json.load(f)
    return [e for e in entries if os.path.abspath(os.path.join(e["directory"], e["file"])).startswith(generated)]


def units_alone(project, folder, jobs):
    """Wall seconds of compiling the generated units with the build's own
    commands (their objects written to folder), jobs at once."""
    commands = []
    for k, entry in enumerate(unit_commands(project)):
        argv = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
        at = argv.index("-o")
        argv[at + 1] = os.path.join(folder, "unit%d.o" % k)
        argv = [a for a in argv if not a.startswith(("-MD", "-MF", "-MT", "-MQ"))]
        commands.append((argv, entry["directory"]))
    if not commands:
        raise RuntimeError("the build names no generated unit in compile_commands.json")
    waiting, running = list(commands), {}
    t0 = time.monotonic()
    while waiting or running:
        while waiting and len(running) < jobs:
            argv, cwd = waiting.pop(0)
            proc = subprocess.Popen(argv, cwd=cwd)
            running[proc.pid] = proc
        pid, status = os.wait()
        proc = running.pop(pid, None)
        if proc is not None and status != 0:
            raise subprocess.CalledProcessError(status, proc.args)
    return time.monotonic() - t0, len(commands)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--project", required=True, help="a built copy of this source tree")
    parser.add_argument("--kib", type=int, action="append", help="text size in KiB (default: 64 and 1024)")
    parser.add_argument("--make-disc", help="the disc builder (default: the project's build/velmorant_make_disc)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    args = parser.parse_args()
    project = os.path.abspath(args.project)
    tool = args.make_disc or os.path.join(project, "build", "velmorant_make_disc")
    if not os.path.isfile(os.path.join(project, "build", "velmorant")):
        sys.exit("title_setup_bench: %s/build holds no built program" % project)
    log = os.path.join(project, "build", "title_setup_bench.log")
    print("%8s %6s %9s %9s %9s %9s %11s %7s" % ("KiB", "units", "generate", "rebuild", "relaunch", "setup",
                                               "units alone", "ratio"), flush=True)
    for kib in args.kib or [64, 1024]:
        with tempfile.TemporaryDirectory() as folder:
            disc = make_disc(tool, kib, folder)
            reset_project(project)
            steps = setup(project, disc, log)
            print("  (setup of %d KiB done, compiling its units alone)" % kib, flush=True)
            alone, units = units_alone(project, folder, args.jobs)
        total = sum(steps.values())
        print("%8d %6d %9.1f %9.1f %9.1f %9.1f %11.1f %7.2f" % (kib, units, steps["generate"], steps["rebuild"],
                                                                 steps["relaunch"], total, alone, total / alone), flush=True)
    reset_project(project)
    print("(the project is left without a title; its next build builds the demo again)")


if __name__ == "__main__":
    main()
