#!/usr/bin/env python3
"""Builds a native BIOS module from a player's BIOS image.

    bios_module_build.py --dump IMAGE --toolchain DIR --stem STEM --out FILE.so
        --flavor 2 --arch-abi linux-x64 --compiler gcc|tcc [--gcc PATH] [--tcc PATH]

The BIOS translator beside this script (DIR/corvane-bios) writes the whole
image as one C file in its BIOS-module mode, and the compiler builds it into
the shared object FILE.so, written under a temporary name and renamed into
place. What the translator knows of a model beyond the image itself comes
from the toolchain's folder "bios": "<STEM>.seeds" (entry points, one hex
address a line) and "<STEM>.args" (further translator options, one a line),
both optional; without seeds the translation starts at the reset vector and
leaves whatever it cannot find to the runtime's dispatch.

Everything the steps print goes to standard output as it comes. The exit
code is 0 when the module was written, 1 when a step failed and 2 for bad
arguments. Child processes get argument vectors, never a shell.
"""
import argparse
import os
import subprocess
import sys
import tempfile

FLAVOUR = "2"
ARCH = "linux-x64"
RESET_VECTOR = "BFC00000"


class Failure(Exception):
    """A step that failed; its text is printed before the exit."""


def say(text):
    sys.stdout.write("bios_module_build: " + text + "\n")
    sys.stdout.flush()


def run(argv, what):
    """Runs a child with an argument vector, its output passed on line by
    line as it comes; Failure when it cannot start or exits non-zero."""
    say(what)
    try:
        child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 text=True, errors="replace")
    except OSError as e:
        raise Failure("%s: cannot run %s: %s" % (what, argv[0], e)) from e
    for line in child.stdout:
        sys.stdout.write(line)
        sys.stdout.flush()
    code = child.wait()
    if code != 0:
        raise Failure("%s failed (exit %d)" % (what, code))


def model_inputs(toolchain, stem):
    """The translator options the toolchain keeps for this model."""
    folder = os.path.join(toolchain, "bios")
    options = []
    seeds = os.path.join(folder, stem + ".seeds")
    if os.path.isfile(seeds):
        options += ["--seeds", seeds]
    else:
        options += ["--seed", RESET_VECTOR]
    extra = os.path.join(folder, stem + ".args")
    if os.path.isfile(extra):
        with open(extra, encoding="utf-8") as f:
            options += [line.strip() for line in f if line.strip() and not line.lstrip().startswith("#")]
    return options


def build(args):
    translator = os.path.join(args.toolchain, "corvane-bios")
    include = os.path.join(args.toolchain, "include")
    out_dir = os.path.dirname(os.path.abspath(args.out))
    if not os.path.isfile(translator):
        raise Failure("no BIOS translator at %s" % translator)
    with tempfile.TemporaryDirectory(prefix="corvane-bios-module-") as work:
        source = os.path.join(work, args.stem + ".c")
        run([translator, args.dump, "--bios-module", source, "--name", args.stem, "--builtin", "0", "--no-strict"] +
            model_inputs(args.toolchain, args.stem), "translating %s" % args.dump)
        if args.compiler == "gcc":
            argv = [args.gcc or "gcc", "-std=gnu11", "-O2", "-shared", "-fPIC", "-fvisibility=hidden"]
        else:
            argv = [args.tcc or os.path.join(args.toolchain, "tcc", "tcc"), "-shared"]
        built = os.path.join(work, args.stem + ".so")
        run(argv + ["-I", include, "-o", built, source], "compiling with %s" % args.compiler)
        tmp = "%s.tmp-%d" % (args.out, os.getpid())
        try:
            with open(built, "rb") as src, open(tmp, "wb") as dst:
                dst.write(src.read())
                dst.flush()
                os.fsync(dst.fileno())
            os.replace(tmp, args.out)
        except OSError as e:
            if os.path.exists(tmp):
                os.unlink(tmp)
            raise Failure("cannot write %s in %s: %s" % (args.out, out_dir, e)) from e
    say("wrote " + args.out)


def parse_args(argv):
    p = argparse.ArgumentParser(description="Builds a native BIOS module from a BIOS image.")
    p.add_argument("--dump", required=True)
    p.add_argument("--toolchain", required=True)
    p.add_argument("--stem", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--flavor", required=True)
    p.add_argument("--arch-abi", required=True)
    p.add_argument("--compiler", choices=("gcc", "tcc"), required=True)
    p.add_argument("--gcc")
    p.add_argument("--tcc")
    args = p.parse_args(argv)
    if args.flavor != FLAVOUR:
        p.error("--flavor %s: this toolchain builds flavour %s only" % (args.flavor, FLAVOUR))
    if args.arch_abi != ARCH:
        p.error("--arch-abi %s: this toolchain builds for %s only" % (args.arch_abi, ARCH))
    if not args.stem.isalnum():
        p.error("--stem must be letters and digits: %r" % args.stem)
    return args


def main(argv):
    args = parse_args(argv)
    try:
        build(args)
    except Failure as e:
        say(str(e))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
