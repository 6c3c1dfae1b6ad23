#!/usr/bin/env python3
"""Builds and runs batches of guest programs for the comparison of
translated and interpreted runs (test_difftest), shrinks a failing program
to a small reproducer, and runs the comparison for as long as one likes.

    difftest.py image --out DIR [--seeds A:B] [--cases DIR] [--library PATH]
        writes DIR/batch.s, batch.elf, batch.exe and the manifest batch.json
        (the build translates and compiles the image itself)
    difftest.py check --runner TEST --seeds A:B [--batch N] [--jobs J] [--keep DIR]
        builds batches of random programs (image, translation, a shared
        library), runs each through the test program, shrinks every program
        that fails and writes its reproducer into --keep (default: a
        "found" folder in the work folder); exit 1 when any program failed
    difftest.py shrink --runner TEST --seed S [--keep DIR]
        shrinks the program of one seed
    difftest.py case --runner TEST FILE...
        runs reproducer files (PFX_ assembly) alone

A program is the assembly randprog.py writes; its labels start with PFX_,
which the batch replaces by p<k>_ for the program's place k in the batch.
A reproducer is such a program in a file of its own (tests/difftest/cases).
"""

import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import randprog  # noqa: E402

GUEST_FLAGS = ["-march=r3000", "-mabi=32", "-EL", "-mno-abicalls", "-fno-pic", "-no-pie", "-static",
               "-G0", "-msoft-float", "-ffreestanding", "-fno-builtin", "-nostdlib"]
LINK_FLAGS = ["-Wl,--build-id=none", "-Wl,--orphan-handling=error", "-Wl,-z,max-page-size=4096"]
# The game units' own compile options (cmake/Codegen.cmake).
UNIT_FLAGS = ["-fno-tree-slp-vectorize", "-falign-loops=32", "-fPIC", "-w"]
# The optimisation level of the batches built here (--opt): the build's own
# batches take the build's.
OPT = ["-O2"]
# Another compiler for the game units (--cc), such as tcc, which builds a
# batch about sixty times faster than gcc at -O0.
UNIT_CC = None
UNITS = 8


def tool(env, default):
    return os.environ.get(env) or default


def guest_cc():
    return tool("VELMORANT_GUEST_CC", "mipsel-linux-gnu-gcc")


def host_cc():
    return tool("VELMORANT_CC", "cc")


def run(cmd, **kw):
    # A tool still running after ten minutes hangs: subprocess kills it and
    # raises TimeoutExpired, which names it.
    kw.setdefault("timeout", 600)
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed:\n{done.stdout[-4000:]}")
    return done.stdout


# ---- programs ----
class Item:
    """A program in a batch: its name and assembly (labels PFX_)."""

    def __init__(self, name, text, data):
        self.name = name
        self.text = text
        self.data = data


def seed_item(seed):
    text, data = randprog.render(randprog.generate(seed))
    return Item(f"seed {seed}", text, data)


def case_item(path):
    text, data, part = [], [], None
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.strip() == ".section .rodata":
                part = data
            elif line.strip() == ".text":
                part = text
            elif part is not None:
                part.append(line)
    return Item(f"case {os.path.basename(path)}", text, data)


def case_text(item, note):
    lines = [f"# {line}" for line in note.splitlines()]
    lines += [".text"] + item.text + [".section .rodata"] + item.data
    return "\n".join(lines) + "\n"


def batch_source(items):
    """The batch's assembly: _start(a0 = k) calls program k's main through
    a jump table."""
    n = len(items)
    out = [".set noreorder", ".set noat", ".set nomacro", '.section .text.crt0,"ax",@progbits', ".globl _start",
           ".type _start, @function", "_start:",
           "addiu $sp, $sp, -24", "sw $ra, 20($sp)",
           # The geometry coprocessor usable, as a program's start-up makes it.
           "mfc0 $t0, $12", "lui $t1, 0x4000", "or $t0, $t0, $t1", "mtc0 $t0, $12", "nop",
           f"sltiu $t0, $a0, {n}", "beqz $t0, batch_done", "sll $t0, $a0, 2",
           "lui $t1, %hi(batch_table)", "addiu $t1, $t1, %lo(batch_table)", "addu $t0, $t0, $t1",
           "lw $t0, 0($t0)", "nop", "jr $t0", "nop"]
    # Each program starts from the same registers wherever it lies: the
    # table's registers and a0 are cleared before the call.
    for k in range(n):
        out += [f"batch_case_{k}:", "addiu $t0, $zero, 0", "addiu $t1, $zero, 0", f"jal p{k}_main",
                "addiu $a0, $zero, 0", "b batch_done", "nop"]
    out += ["batch_done:", "lw $ra, 20($sp)", "nop", "jr $ra", "addiu $sp, $sp, 24", ".size _start, .-_start"]
    for k, item in enumerate(items):
        prefix = f"p{k}_"
        out += [f"# program {k}: {item.name}", ".text"]
        out += [line.replace("PFX_", prefix) for line in item.text]
        out += [".section .rodata", ".align 2"]
        out += [line.replace("PFX_", prefix) for line in item.data]
    out += [".section .rodata", ".align 2", "batch_table:"] + [f".word batch_case_{k}" for k in range(n)]
    return "\n".join(out) + "\n"


def build_image(items, out, library, use_elf):
    """Assembles and links the batch into out/batch.exe; writes the
    manifest."""
    os.makedirs(out, exist_ok=True)
    src, obj = os.path.join(out, "batch.s"), os.path.join(out, "batch.o")
    elf, exe = os.path.join(out, "batch.elf"), os.path.join(out, "batch.exe")
    with open(src, "w") as f:
        f.write(batch_source(items))
    run([guest_cc()] + GUEST_FLAGS + ["-c", src, "-o", obj])
    run([guest_cc()] + GUEST_FLAGS + LINK_FLAGS +
        ["-T", os.path.join(SOURCE_DIR, "demo", "guest", "link.ld"), "-Wl,-e,_start", obj, "-o", elf])
    run([sys.executable, os.path.join(SOURCE_DIR, "demo", "tools", "elf2psexe.py"), elf, exe])
    manifest = {"exe": exe, "elf": elf if use_elf else "", "library": library,
                "programs": [item.name for item in items]}
    with open(os.path.join(out, "batch.json"), "w") as f:
        json.dump(manifest, f, indent=1)
    return manifest


def translate(out, use_elf):
    gen = os.path.join(out, "gen")
    cmd = [sys.executable, os.path.join(SOURCE_DIR, "velmorant", "velmorant_cli.py"), "generate",
           "--exe", os.path.join(out, "batch.exe"), "--out-dir", gen, "--out-stem", "diffbatch",
           "--units", str(UNITS)]
    if use_elf:
        cmd += ["--elf", os.path.join(out, "batch.elf")]
    run(cmd)
    return gen


def compile_library(out, gen, jobs):
    sources = sorted(os.path.join(gen, n) for n in os.listdir(gen) if n.endswith(".c"))
    include = ["-I", os.path.join(SOURCE_DIR, "runtime", "include"), "-I", gen]

    def one(source):
        obj = source[:-2] + ".o"
        # The units with the compiler chosen (--cc); the dispatch unit, whose
        # forwards to the code-generation host stay unbound, always with cc.
        if UNIT_CC and not source.endswith("_dispatch.c"):
            run([UNIT_CC, "-fPIC", "-w"] + include + ["-c", source, "-o", obj])
        else:
            run([host_cc()] + OPT + UNIT_FLAGS + include + ["-c", source, "-o", obj])
        return obj

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        objects = list(pool.map(one, sources))
    library = os.path.join(out, "batch.so")
    run([host_cc(), "-shared", "-Wl,-z,noexecstack", "-o", library] + objects)
    return library


def build_batch(items, out, jobs, use_elf=False):
    library = os.path.join(out, "batch.so")
    build_image(items, out, library, use_elf)
    compile_library(out, translate(out, use_elf), jobs)
    return os.path.join(out, "batch.json")


# Wall-clock seconds a batch may run: a guest that loops inside an exception
# handler holds guest time and with it the cycle budget, so only the wall
# clock ends it (a shrunk program can do that).
BATCH_SECONDS = 600


def run_batch(runner, manifest, seconds=BATCH_SECONDS):
    """Runs the batch through the test program; the report's programs, each
    {"name", "ok", "what"}."""
    report = manifest[:-5] + ".report.json"
    env = dict(os.environ, VELMORANT_DIFFTEST_MANIFEST=manifest, VELMORANT_DIFFTEST_REPORT=report)
    if os.path.exists(report):
        os.remove(report)
    try:
        subprocess.run([runner, "--gtest_filter=DiffTest.RandomProgramsRunAlikeTranslatedAndInterpreted"],
                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       cwd=os.path.dirname(manifest), timeout=seconds)
    except subprocess.TimeoutExpired:
        raise RuntimeError(f"{manifest} ran longer than {seconds} s") from None
    if not os.path.exists(report):
        raise RuntimeError(f"{runner} wrote no report for {manifest}")
    with open(report) as f:
        return json.load(f)["programs"]


# ---- shrinking ----
TRANSFERS = ("j", "jal", "jr", "jalr", "b", "beq", "bne", "beqz", "bnez", "blez", "bgtz", "bltz", "bgez",
             "bltzal", "bgezal")


def _op(line):
    return line.strip().split(" ")[0]


def _units(item):
    """The lines shrinking may drop: never a label, a branch or jump, a
    routine's frame (lines naming $sp) or a return."""
    return [k for k, line in enumerate(item.text)
            if not line.endswith(":") and not line.startswith(".") and _op(line) not in TRANSFERS + ("nop",) and
            "$sp" not in line]


def _without(item, drop):
    """The item with the lines of drop gone; a delay slot becomes a nop, so
    that no transfer gains another one in its slot."""
    drop = set(drop)
    text = []
    for k, line in enumerate(item.text):
        if k not in drop:
            text.append(line)
        elif k > 0 and _op(item.text[k - 1]) in TRANSFERS:
            text.append("nop")
    return Item(item.name, text, item.data)


def _class(result):
    """What a failure is, for keeping a candidate: the first state that
    differs besides the clock (which differs with nearly everything)."""
    if result["ok"]:
        return None
    names = [part.split(":")[0] for part in result["what"].split("; ")]
    rest = [n for n in names if n != "clock"]
    return rest[0].split("[")[0].split(" ")[0] if rest else "clock"


def shrink(runner, item, work, jobs, log, use_elf=False):
    """Drops chunks of lines while the program still fails the same way;
    each round builds all its candidates as one batch."""
    probe = os.path.join(work, "probe")
    results = run_batch(runner, build_batch([item], probe, jobs, use_elf))
    target = _class(results[0])
    if target is None:
        return item, results[0]
    best, best_result = item, results[0]
    chunk = max(1, len(_units(item)) // 2)
    while True:
        units = _units(best)
        chunks = [units[k:k + chunk] for k in range(0, len(units), chunk)]
        candidates = [_without(best, c) for c in chunks]
        try:
            results = run_batch(runner, build_batch(candidates, probe, jobs, use_elf))
        except RuntimeError:
            results = []
            # One that does not assemble, or hangs: try each alone (a
            # candidate that hangs fails some other way).
            for c in candidates:
                try:
                    results += run_batch(runner, build_batch([c], probe, jobs, use_elf), seconds=60)
                except RuntimeError:
                    results.append({"ok": True, "what": ""})
        kept = next((k for k, r in enumerate(results) if _class(r) == target), None)
        if kept is not None:
            best, best_result = candidates[kept], results[kept]
            log(f"  {len(_units(best))} lines left")
            continue
        if chunk == 1:
            return best, best_result
        chunk = max(1, chunk // 2)


def keep_reproducer(item, result, folder, stem):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f"{stem}.s")
    note = f"{item.name}, shrunk: {result['what']}"
    with open(path, "w") as f:
        f.write(case_text(item, note))
    return path


# ---- commands ----
def parse_range(text):
    lo, _, hi = text.partition(":")
    return range(int(lo), int(hi))


def cmd_image(args):
    items = [seed_item(s) for s in parse_range(args.seeds)] if args.seeds else []
    if args.cases:
        items += [case_item(os.path.join(args.cases, n)) for n in sorted(os.listdir(args.cases))
                  if n.endswith(".s")]
    build_image(items, args.out, args.library or "", args.elf)
    return 0


def private_runner(runner, work):
    """A copy of the test program for this run, so that a build replacing
    the program meanwhile does not stop it."""
    os.makedirs(work, exist_ok=True)
    copy = os.path.join(work, "test_difftest")
    shutil.copy2(runner, copy)
    return copy


def cmd_check(args):
    work = args.work or tempfile.mkdtemp(prefix="difftest-")
    args.runner = private_runner(args.runner, work)
    keep = args.keep or os.path.join(work, "found")
    seeds = list(parse_range(args.seeds))
    batches = [seeds[k:k + args.batch] for k in range(0, len(seeds), args.batch)]
    failed, passed = [], 0

    def one(index_and_seeds):
        index, batch_seeds = index_and_seeds
        out = os.path.join(work, f"batch{index}")
        manifest = build_batch([seed_item(s) for s in batch_seeds], out, 1, use_elf=index % 2 == 1)
        results = run_batch(args.runner, manifest)
        shutil.rmtree(os.path.join(out, "gen"), ignore_errors=True)
        return batch_seeds, results

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for batch_seeds, results in pool.map(one, enumerate(batches)):
            for seed, result in zip(batch_seeds, results):
                if result["ok"]:
                    passed += 1
                else:
                    failed.append((seed, result["what"]))
                    print(f"seed {seed}: {result['what']}", flush=True)
            print(f"{passed + len(failed)} of {len(seeds)} programs run, {len(failed)} failed", flush=True)
    for seed, _ in failed[:args.shrink]:
        print(f"shrinking seed {seed}", flush=True)
        item, result = shrink(args.runner, seed_item(seed), os.path.join(work, f"shrink{seed}"), args.jobs,
                              print)
        print(f"  reproducer: {keep_reproducer(item, result, keep, f'seed{seed}')}", flush=True)
    print(f"passed {passed}, failed {len(failed)}")
    return 1 if failed else 0


def cmd_shrink(args):
    work = args.work or tempfile.mkdtemp(prefix="difftest-")
    args.runner = private_runner(args.runner, work)
    item, result = shrink(args.runner, seed_item(args.seed), work, args.jobs, print, args.elf)
    if result["ok"]:
        print(f"seed {args.seed} does not fail")
        return 0
    print(keep_reproducer(item, result, args.keep or work, f"seed{args.seed}"))
    print(result["what"])
    return 0


def cmd_case(args):
    work = args.work or tempfile.mkdtemp(prefix="difftest-")
    items = [case_item(p) for p in args.files]
    results = run_batch(args.runner, build_batch(items, work, args.jobs, args.elf))
    for item, result in zip(items, results):
        print(f"{item.name}: {'ok' if result['ok'] else result['what']}")
    return 0 if all(r["ok"] for r in results) else 1


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("image")
    p.add_argument("--out", required=True)
    p.add_argument("--seeds")
    p.add_argument("--cases")
    p.add_argument("--library")
    p.add_argument("--elf", action="store_true", help="the manifest offers the ELF's symbols to discovery")
    p.set_defaults(func=cmd_image)
    for name, func in (("check", cmd_check), ("shrink", cmd_shrink), ("case", cmd_case)):
        p = sub.add_parser(name)
        p.add_argument("--runner", required=True, help="the test_difftest program")
        p.add_argument("--work", help="work folder (default: a new temporary one)")
        p.add_argument("--keep", help="folder for reproducers")
        p.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
        p.add_argument("--elf", action="store_true", help="translate with the ELF's symbols")
        p.add_argument("--opt", default="-O2", help="the compiler's optimisation level for the batches "
                       "(default -O2, as the build; -O0 builds four times faster)")
        p.add_argument("--cc", help="another C compiler for the game units (tcc builds them about sixty "
                       "times faster than gcc at -O0)")
        p.set_defaults(func=func)
        if name == "check":
            p.add_argument("--seeds", required=True, help="A:B, the seeds A to B - 1")
            p.add_argument("--batch", type=int, default=100, help="programs per batch")
            p.add_argument("--shrink", type=int, default=5, help="shrink at most this many failures")
        elif name == "shrink":
            p.add_argument("--seed", type=int, required=True)
        else:
            p.add_argument("files", nargs="+")
    args = parser.parse_args(argv)
    if getattr(args, "opt", None):
        OPT[:] = [args.opt]
    global UNIT_CC
    UNIT_CC = getattr(args, "cc", None)
    try:
        return args.func(args)
    except RuntimeError as e:
        print(f"difftest: {e}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
