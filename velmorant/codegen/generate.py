"""The `generate` command: program image in, game units and the game
dispatch unit out."""

import glob
import math
import os
import re

from . import bios, compact, config, config_hash, disc, discover, dispatch, elf, emit, new_title, sites
from .errors import DiscRefused, GenerateError, UsageError
from .psexe import ExeImage, kseg0
from .staging import remove as _remove, stage as _stage

# Instructions per game unit when the count is not given: two parts of a
# long routine (emit.Flavor.part_insns), so that the units of a long routine
# compile side by side in a parallel build.
UNIT_TARGET_INSNS = 1024
# Most game units a program is split into.
MAX_UNITS = 999


def _read(path, what):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        raise GenerateError(f"{what} not found: {path}") from None
    except OSError as err:
        raise GenerateError(f"cannot read {what} {path}: {err.strerror}") from None


def _split(pieces, count):
    """(instructions, lines) pieces in address order, cut into `count` runs
    of similar size."""
    total = sum(size for size, _lines in pieces) or 1
    units = [[] for _ in range(count)]
    done = 0
    for size, lines in pieces:
        k = min(count - 1, done * count // total)
        units[k].append(lines)
        done += size
    return units


def _report_summary(program, report):
    """How much of the text was translated, how much left as data, and
    where paths ended early and why: one summary report."""
    words, done = program.text_words, program.translated_words
    share = 100.0 * done / words if words else 0.0
    ended = program.ended
    message = (f"translated {done} of {words} text words ({share:.1f}%), {words - done} left "
               f"as data; {len(ended)} {'path' if len(ended) == 1 else 'paths'} ended early")
    report.summary(message, [f"  0x{a:08X}: {why}" for a, why in ended],
                   text_words=words, translated_words=done, data_words=words - done,
                   ended_early=[{"address": f"0x{a:08X}", "reason": why} for a, why in ended])


def _guard(stem):
    return "VELMORANT_GAME_" + re.sub(r"[^A-Za-z0-9]", "_", stem).upper() + "_H"


def _input_image(args, cfg, project_root, report):
    if args.disc:
        disc_path = config.resolve(project_root, args.disc)
        name, data = disc.read_boot_exe(disc_path)
        if cfg is not None:
            wanted = re.split(r"[\\/]", cfg.exe_text)[-1]
            if wanted.upper() != name.upper():
                raise DiscRefused(
                    f"{disc_path} boots {name}, but {os.path.basename(cfg.path)} names {wanted}")
        report.log(f"disc {os.path.basename(disc_path)} boots {name}")
        return name, data
    if args.exe:
        path = config.resolve(project_root, args.exe)
        return os.path.basename(path), _read(path, "program image")
    if cfg is not None:
        return os.path.basename(cfg.exe), _read(cfg.exe, "program image")
    raise UsageError("no program to translate: give --disc, --exe, or --config naming [game] exe")


def _write_files(out_dir, files, marker, stale_pattern):
    """Replaces a generation as a whole. The new files are written beside
    the old ones under temporary names first, so that a failure there
    leaves the old generation untouched. Then the old marker (the dispatch
    unit, whose presence says a generation is complete) goes, the new units
    take the place of the old ones, units of the old generation that the
    new one lacks (`stale_pattern`) are deleted, and the new marker comes
    last: a failure while switching leaves no marker rather than one beside
    a mixed set."""
    staged = {}
    try:
        os.makedirs(out_dir, exist_ok=True)
        for name in sorted(files):
            staged[name] = _stage(out_dir, files[name])
        stale = sorted(p for p in glob.glob(os.path.join(glob.escape(out_dir), stale_pattern))
                       if os.path.basename(p) not in files)
        _remove(os.path.join(out_dir, marker))
        for name in sorted(staged):
            if name != marker:
                os.replace(staged[name], os.path.join(out_dir, name))
                del staged[name]
        for path in stale:
            _remove(path)
        os.replace(staged[marker], os.path.join(out_dir, marker))
        del staged[marker]
    except OSError as err:
        raise GenerateError(f"cannot write to {out_dir}: {err.strerror or err}") from None
    finally:
        for tmp in staged.values():
            try:
                _remove(tmp)
            except OSError:
                pass


def _beside(path, suffix):
    """The file with the same stem as `path` and another suffix, if it exists."""
    candidate = os.path.splitext(path)[0] + suffix
    return candidate if os.path.isfile(candidate) else None


def run_bios(args, project_root, report, required):
    """The BIOS unit into <out root>/velmorant/generated/. A BIOS without a
    copy map is refused when only the BIOS is asked for, else left out."""
    rom = config.resolve(project_root, args.bios)
    if not os.path.isfile(rom):
        raise GenerateError(f"BIOS image not found: {rom}")
    copy_map = config.resolve(project_root, args.bios_copymap) if args.bios_copymap else \
        _beside(rom, ".copymap")
    if copy_map is None:
        message = (f"{os.path.basename(rom)} comes without a copy map (where its kernel and "
                   "shell are copied): no BIOS unit is generated for it")
        if required:
            raise GenerateError(message + "; give --bios-copymap")
        report.log(message)
        return
    if args.bios_elf is None:
        elf_path = _beside(rom, ".elf")
    else:  # an empty name: no symbols, routines by descent
        elf_path = config.resolve(project_root, args.bios_elf) if args.bios_elf else None
    if args.bios_units is not None and not 1 <= args.bios_units <= 99:
        raise UsageError("--bios-units must be 1..99")
    stem = args.bios_stem or "OpenBIOS"
    image_id = args.bios_id or stem.upper()
    if not 1 <= len(image_id) <= 63 or not image_id.isprintable() or '"' in image_id or "\\" in image_id:
        raise UsageError(f"unusable BIOS image id {image_id!r}")
    report.phase("bios", f"Translating the BIOS {os.path.basename(rom)}", 0.03)
    files = bios.generate(rom, elf_path, copy_map, stem, image_id, args.bios_units, report)
    root = os.path.abspath(args.bios_out_root) if args.bios_out_root else project_root
    out_dir = os.path.join(root, "velmorant", "generated")
    report.log(f"writing {len(files)} BIOS files to {out_dir}")
    _write_files(out_dir, files, f"{stem}_dispatch.c", glob.escape(stem) + "_full_*.c")


def run(args, report):
    project_root = os.path.abspath(args.project_root or os.getcwd())
    cfg = None
    report.phase("config", "Reading the configuration", 0.02)
    if args.config:
        config_path = config.resolve(project_root, args.config)
        # A project without its game.toml gets one made from the disc.
        if args.disc and not os.path.lexists(config_path):
            new_title.write_config(config_path, config.resolve(project_root, args.disc), report)
        cfg = config.load(config_path, project_root)
    if args.units is not None and not 1 <= args.units <= MAX_UNITS:
        raise UsageError(f"--units must be 1..{MAX_UNITS}")
    game = bool(args.disc or args.exe or cfg is not None)
    if args.bios:
        run_bios(args, project_root, report, required=not game)
        if not game:
            report.phase("done", "Generate complete", 1.0)
            return

    report.phase("input", "Reading the program image", 0.05)
    exe_name, data = _input_image(args, cfg, project_root, report)
    image = ExeImage(data, exe_name)
    load = image.load
    entry = kseg0(image.entry)
    text_size = image.text_size
    if cfg is not None:
        if cfg.load_address is not None and kseg0(cfg.load_address) != image.load:
            raise GenerateError(
                f"game.load_address 0x{cfg.load_address:08X} differs from the image's "
                f"load address 0x{image.load:08X}")
        if cfg.entry_pc is not None:
            entry = kseg0(cfg.entry_pc)
        if cfg.text_size is not None:
            text_size = cfg.text_size
    text_lo, text_hi = load, min(load + text_size, image.end())

    symbols = None
    if args.elf:
        elf_path = config.resolve(project_root, args.elf)
        symbols = elf.function_symbols(_read(elf_path, "ELF file"), elf_path)
        if not symbols:
            report.log("the ELF has no function symbols: using recursive descent")
            symbols = None

    if cfg is not None:
        for pid, address, expected, replacement in cfg.patches:
            found = image.word(address)
            if found is None:
                raise GenerateError(f"patch '{pid}' address 0x{address:08X} lies outside the image")
            if found != expected:
                raise GenerateError(
                    f"patch '{pid}' expects 0x{expected:08X} at 0x{address:08X} but the image "
                    f"holds 0x{found:08X}")
            image.patch_word(address, replacement)
            report.log(f"patch '{pid}' applied at 0x{address:08X}")

    seeds = config.read_seeds(cfg.seeds) if cfg is not None else []
    discovery = cfg.discovery if cfg is not None else "whole-image"

    report.phase("discover", "Finding functions", 0.15)
    program = discover.discover(image, text_lo, text_hi, entry, seeds, symbols,
                                discovery, report.log)
    if not program.routines:
        why = "; ".join(f"0x{a:08X}: {reason}" for a, reason in program.ended[:4])
        raise GenerateError(f"no code found to translate ({why})" if why else
                            "no code found to translate")
    aliases = sum(1 for r in program.routines if len(r.entries) > 1)
    report.log(f"{len(program.routines)} functions ({aliases} with several entries), "
               f"{len(program.leaders)} block starts, {len(program.stubs)} untranslated targets")
    _report_summary(program, report)

    out_dir = os.path.abspath(args.out_dir) if args.out_dir else \
        (cfg.out_dir if cfg is not None else os.path.join(project_root, "generated"))
    stem = args.out_stem or (cfg.out_stem if cfg is not None else config.derive_out_stem(exe_name))
    if not stem or re.search(r"[\\/]", stem):
        raise UsageError(f"unusable output stem {stem!r}")
    dispatch_file = re.split(r"[\\/]", args.gen_marker)[-1] if args.gen_marker else \
        f"{stem}_dispatch.c"
    if not dispatch_file.endswith(".c"):
        raise UsageError(f"the generation marker {dispatch_file!r} is no C source name")
    game_name = cfg.name if cfg is not None else stem

    report.phase("emit", "Writing C", 0.4)
    doc = config.read_document(cfg.path) if cfg else {}
    site_tables = sites.Sites(doc)
    site_tables.scan(image.word, text_lo, text_hi)
    flavor = emit.Flavor(precise_slice_gate=args.precise_slice_gate,
                         sprite_tag_funcs=config_hash.Covered(doc).sprite_tag_funcs, sites=site_tables)
    total = sum(len(r.insns) for r in program.routines)
    count = args.units or max(1, math.ceil(total / UNIT_TARGET_INSNS))
    header_name = f"{stem}_game.h"
    width = max(2, len(str(count - 1)))
    unit_names = [f"{stem}_game_{k:0{width}d}.c" for k in range(count)]
    files = {}

    guard = _guard(stem)
    files[header_name] = [
        f"/* Translated game functions of {stem}.",
        f" * Generated by velmorant/velmorant_cli.py from {exe_name}; do not edit. */",
        f"#ifndef {guard}",
        f"#define {guard}",
        "",
        '#include "psx_cpu.h"',
        "",
    ] + emit.prototypes(program, flavor) + ["", f"#endif /* {guard} */"]

    # The parts of a long routine may go to different units.
    pieces = [piece for r in program.routines for piece in emit.routine_pieces(program, r, flavor)]
    for k, (name, texts) in enumerate(zip(unit_names, _split(pieces, count))):
        lines = [f"/* Translated game code of {stem}, unit {k + 1} of {count}.",
                 f" * Generated by velmorant/velmorant_cli.py from {exe_name}; do not edit. */",
                 '#include "psx_cpu.h"',
                 f'#include "{header_name}"',
                 ""]
        for text in texts:
            lines += compact.function_lines(text)
        if k == count - 1 and program.stubs:
            lines.append("/* Known targets without translated code: the runtime runs or reports them. */")
            for s in program.stubs:
                lines += emit.stub_function(s, flavor)
        files[name] = lines

    report.phase("dispatch", "Writing the dispatch unit", 0.8)
    try:
        files[dispatch_file] = dispatch.dispatch_unit(
            program, flavor, stem, header_name, game_name,
            text_lo, text_hi, exe_name)
    except ValueError as err:
        raise GenerateError(str(err)) from None

    report.phase("write", f"Writing {len(files)} files to {out_dir}", 0.9)
    _write_files(out_dir, files, dispatch_file, glob.escape(stem) + "_game_*.c")
    report.phase("done", "Generate complete", 1.0)
