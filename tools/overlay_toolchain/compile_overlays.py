#!/usr/bin/env python3
"""Compiles overlay captures into native modules in the overlay module cache.

    compile_overlays.py --captures FILE --game-toml FILE --recompiler EXE
        --runtime-include DIR --project-root DIR --out-dir DIR [--cps]
        --compiler gcc|tcc [--gcc PATH] [--tcc PATH]

Each capture record (schema "corvane overlay capture v3") is one region of
guest RAM. For every address segment through which the runtime entered the
region, the translator (--recompiler, corvane-game) writes one module's C
from the region's bytes, its entries and its executed words, and the
compiler builds it. The module goes into the cache folder of the game and
the configuration's fingerprint (the translator names both from
--game-toml), as "<region>_<bytes crc>_<entries crc>.so" beside its range
manifest "<same>.ranges": the manifest first, then the module, each written
under a temporary name and renamed into place. A module whose two files
exist already is skipped.

Output protocol: "PSX_SHARD_PUBLISHED <absolute path>" for each module
written, then "PSX_SHARD_RESULT ok=N failed=M skipped=K", each line flushed
at once. The exit code is 0 only when nothing failed (1 when something did,
2 for bad arguments).

Environment: PSX_OVERLAY_CAPTURES and PSX_OVERLAY_CACHE_DIR stand in for
--captures and --out-dir when those are not given; PSX_OVERLAY_ARCH_ABI
names the host folder of the cache (default linux-x64);
without --gcc the gcc is the one compiler.txt beside the script names; PSX_OVERLAY_FLAVOR,
when set, must be the flavour this toolchain builds (2).
PSX_OVERLAY_LIVE_AUTOCOMPILE only tells that the runtime started the run.

Child processes get argument vectors, never a shell.
"""
import argparse
import base64
import json
import os
import subprocess
import sys
import tempfile
import zlib

SCHEMA = "corvane overlay capture v3"
FLAVOUR = "2"
DEFAULT_ARCH = "linux-x64"
PROVENANCE = "# corvane overlay provenance hosted-v1"
SEGMENTS = (("kuseg", 0x00000000, "seg-kuseg"), ("kseg0", 0x80000000, None), ("kseg1", 0xA0000000, "seg-kseg1"))
PHYS_MASK = 0x1FFFFFFF
RAM_LIMIT = 0x800000
KERNEL_END = 0x10000   # the BIOS's own RAM: never an overlay


class Failure(Exception):
    """A module that could not be built; its text goes to standard error."""


def emit(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def warn(text):
    sys.stderr.write("compile_overlays: " + text + "\n")
    sys.stderr.flush()


def one_folder_name(name):
    return bool(name) and name not in (".", "..") and "/" not in name and "\\" not in name and "\0" not in name


def run(argv, what):
    """Runs a child with an argument vector; its output, or Failure."""
    try:
        done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True, check=False)
    except OSError as e:
        raise Failure("%s: cannot run %s: %s" % (what, argv[0], e)) from e
    if done.returncode != 0:
        raise Failure("%s failed (exit %d): %s" % (what, done.returncode, (done.stderr or done.stdout).strip()))
    return done.stdout


def write_atomic(path, data):
    """Writes data under a temporary name beside path, then renames it."""
    tmp = "%s.tmp-%d" % (path, os.getpid())
    try:
        with open(tmp, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, path)
    except OSError:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def cache_names(args):
    """The game id and the build folder name, from the translator."""
    out = run([args.recompiler, "--game-toml", args.game_toml, "--cache-names"], "naming the cache folder")
    names = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    game_id, build = names.get("game_id", ""), names.get("build_folder", "")
    if not one_folder_name(game_id) or not one_folder_name(build):
        raise Failure("the translator named no usable cache folder (game id %r, build folder %r)" % (game_id, build))
    return game_id, build


def hex_list(record, key):
    values = record.get(key, [])
    if not isinstance(values, list):
        raise Failure("capture record: %s is not a list" % key)
    return [int(v, 16) for v in values]


def regions(records):
    """The translation jobs of the capture: one per record and entry segment."""
    jobs = []
    for record in records:
        if not isinstance(record, dict) or record.get("schema") != SCHEMA:
            raise Failure("capture record is not of the schema %r" % SCHEMA)
        try:
            load = int(record["load_addr"], 16)
            size, guard = int(record["size"]), int(record["guard_bytes"])
            data = base64.b64decode(record["bytes_b64"], validate=True)
            executed = hex_list(record, "executed_pcs")
            segments = record.get("dispatch_entry_segments", {})
            entries = {name: hex_list(segments, name) for name, _, _ in SEGMENTS}
        except (KeyError, ValueError, TypeError, AttributeError) as e:
            raise Failure("malformed capture record: %s" % e) from e
        phys = load & PHYS_MASK
        if len(data) != size or guard not in (0, 4) or size <= guard or size % 4 or phys % 4 or phys + size > RAM_LIMIT:
            raise Failure("capture record at 0x%08X: %d bytes for a size of %d" % (load, len(data), size))
        if phys < KERNEL_END:
            continue
        code = data[: size - guard]
        def inside(addresses, segment):
            return sorted({segment | (a & PHYS_MASK) for a in addresses if phys <= (a & PHYS_MASK) < phys + len(code)})

        found = [(segment, folder, inside(entries[name], segment)) for name, segment, folder in SEGMENTS]
        found = [job for job in found if job[2]]
        if not found and inside(executed, 0):
            found = [(0x80000000, None, [])]   # executed code entered unseen: KSEG0
        for segment, folder, seeds in found:
            jobs.append((phys, segment, folder, code, seeds, inside(executed, segment)))
    return jobs


def compile_module(args, work, base, code, seeds, executed, pair_id):
    """Translates and compiles one region in `work`; the module's path and its functions."""
    region = os.path.join(work, "region.bin")
    with open(region, "wb") as f:
        f.write(code)
    seeds_file, executed_file = os.path.join(work, "entries.txt"), os.path.join(work, "executed.txt")
    with open(seeds_file, "w") as f:
        f.write("".join("%08X\n" % s for s in seeds))
    with open(executed_file, "w") as f:
        f.write("".join("%08X\n" % w for w in executed))
    source, listing, module = (os.path.join(work, n) for n in ("module.c", "functions.txt", "module.so"))
    run([args.recompiler, "--native-module", source, "--ram", region, "--base", "%08X" % base, "--seeds", seeds_file,
         "--executed", executed_file, "--ranges-out", listing, "--pair-id", "%016X" % pair_id],
        "translating 0x%08X" % base)
    if args.compiler == "gcc":
        argv = [args.gcc or "gcc", "-O2", "-shared", "-fPIC", "-fvisibility=hidden"]
    else:
        argv = [args.tcc or os.path.join(os.path.dirname(os.path.abspath(__file__)), "tcc", "tcc"), "-shared"]
    run(argv + ["-I", args.runtime_include, "-o", module, source], "compiling 0x%08X with %s" % (base, args.compiler))
    functions = []
    with open(listing) as f:
        for line in f:
            kind, *fields = line.split()
            if kind == "F":
                functions.append((int(fields[0], 16), []))
            elif kind == "R" and functions:
                functions[-1][1].append((int(fields[0], 16), int(fields[1], 16)))
    return module, functions


def manifest(segment, pair_id, functions, phys, code):
    """The range manifest: provenance, segment, pair id, and each function
    with the CRC-32 of its ranges' bytes."""
    lines = [PROVENANCE]
    if segment != 0x80000000:
        lines.append("S %08X" % segment)
    lines.append("P %016X" % pair_id)
    for entry, ranges in functions:
        crc = 0
        for start, length in ranges:
            at = (start & PHYS_MASK) - phys
            if at < 0 or at + length > len(code):
                raise Failure("function 0x%08X: range 0x%08X+0x%X lies outside its region" % (entry, start, length))
            crc = zlib.crc32(code[at : at + length], crc)
        lines.append("F %08X %08X" % (entry, crc))
        lines.extend("R %08X %X" % r for r in ranges)
    return ("\n".join(lines) + "\n").encode("ascii")


def publish(folder, stem, ranges_text, module):
    """The manifest, then the module; neither stays when the module cannot be placed."""
    ranges_path, module_path = os.path.join(folder, stem + ".ranges"), os.path.join(folder, stem + ".so")
    with open(module, "rb") as f:
        module_bytes = f.read()
    write_atomic(ranges_path, ranges_text)
    try:
        write_atomic(module_path, module_bytes)
    except OSError:
        try:
            os.unlink(ranges_path)
        except OSError:
            pass
        raise
    return os.path.abspath(module_path)


def pointed_compiler(path):
    """The compiler that compiler.txt beside the script names, if it exists."""
    try:
        with open(path, "r", encoding="utf-8", errors="replace") as f:
            first = f.readline().rstrip("\n\r ")
    except OSError:
        return None
    return first if first and os.path.isfile(first) else None


def parse_args(argv):
    p = argparse.ArgumentParser(description="Compiles overlay captures into native modules.")
    p.add_argument("--captures")
    p.add_argument("--game-toml", required=True)
    p.add_argument("--recompiler")
    p.add_argument("--runtime-include")
    p.add_argument("--project-root")
    p.add_argument("--out-dir")
    p.add_argument("--cps", action="store_true", help="translated code is linked into the runtime")
    p.add_argument("--compiler", choices=("gcc", "tcc"), default="gcc")
    p.add_argument("--gcc")
    p.add_argument("--tcc")
    args = p.parse_args(argv)
    here = os.path.dirname(os.path.abspath(__file__))
    args.captures = args.captures or os.environ.get("PSX_OVERLAY_CAPTURES")
    args.out_dir = args.out_dir or os.environ.get("PSX_OVERLAY_CACHE_DIR")
    args.recompiler = args.recompiler or os.path.join(here, "corvane-game")
    args.runtime_include = args.runtime_include or os.path.join(here, "include")
    args.gcc = args.gcc or pointed_compiler(os.path.join(here, "compiler.txt"))
    args.arch = os.environ.get("PSX_OVERLAY_ARCH_ABI") or DEFAULT_ARCH
    if not args.captures or not args.out_dir:
        p.error("--captures and --out-dir are required (or PSX_OVERLAY_CAPTURES and PSX_OVERLAY_CACHE_DIR)")
    if not one_folder_name(args.arch):
        p.error("PSX_OVERLAY_ARCH_ABI must be one folder name")
    flavour = os.environ.get("PSX_OVERLAY_FLAVOR")
    if flavour is not None and flavour != FLAVOUR:
        p.error("PSX_OVERLAY_FLAVOR %s: this toolchain builds flavour %s only" % (flavour, FLAVOUR))
    return args


def main(argv):
    args = parse_args(argv)
    ok = failed = skipped = 0
    try:
        with open(args.captures, "rb") as f:
            records = json.loads(f.read().decode("utf-8"))
        if not isinstance(records, list):
            raise Failure("%s: not a list of capture records" % args.captures)
        jobs = regions(records)
        game_id, build = cache_names(args) if jobs else ("", "")
    except (OSError, ValueError, Failure) as e:
        warn(str(e))
        emit("PSX_SHARD_RESULT ok=0 failed=1 skipped=0")
        return 1
    for phys, segment, folder_name, code, seeds, executed in jobs:
        bytes_crc = zlib.crc32(code)
        entries_crc = zlib.crc32("".join("%08X\n" % s for s in seeds).encode("ascii"))
        pair_id = bytes_crc << 32 | entries_crc
        stem = "%08X_%08X_%08X" % (phys, bytes_crc, entries_crc)
        folder = os.path.join(args.out_dir, game_id, args.compiler, args.arch, build)
        if folder_name:
            folder = os.path.join(folder, folder_name)
        if os.path.isfile(os.path.join(folder, stem + ".so")) and os.path.isfile(os.path.join(folder, stem + ".ranges")):
            skipped += 1
            continue
        try:
            with tempfile.TemporaryDirectory(prefix="corvane-overlay-") as work:
                module, functions = compile_module(args, work, segment | phys, code, seeds, executed, pair_id)
                text = manifest(segment, pair_id, functions, phys, code)
                os.makedirs(folder, exist_ok=True)
                path = publish(folder, stem, text, module)
        except (OSError, Failure) as e:
            warn("region 0x%08X: %s" % (segment | phys, e))
            failed += 1
            continue
        ok += 1
        emit("PSX_SHARD_PUBLISHED " + path)
    emit("PSX_SHARD_RESULT ok=%d failed=%d skipped=%d" % (ok, failed, skipped))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
