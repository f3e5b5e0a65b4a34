#!/usr/bin/python3
"""compile_overlays.py of the overlay toolchain folder, on small captures:
the protocol lines, the exit code, the cache folder scheme, the range
manifest against zlib's CRC-32 of the range bytes, refusals that leave no
file behind, a second run that skips what exists, and the environment.

CORVANE_TOOLCHAIN names the toolchain folder (the build's overlay_toolchain).
"""
import base64
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

TOOLCHAIN = os.environ.get("CORVANE_TOOLCHAIN", "")
PYTHON = os.path.join(TOOLCHAIN, "python", "python")
SCRIPT = os.path.join(TOOLCHAIN, "compile_overlays.py")

GAME_TOML = """[game]
name = "Toolchain test"
id = "TOOLCHAIN-TEST"
exe = "nothing.exe"
load_address = "0x80010000"
entry = "0x80010000"
text_size = "0x1000"
[recompiler]
seeds = "seeds.txt"
out_dir = "."
"""

BASE = 0x80100000
# f: v0 := 5 + a0, return. g (0x8010000C, executed but never seen
# entered): a loop that counts a0 down.
GOOD = [0x24820005, 0x03E00008, 0x00000000,
        0x2484FFFF, 0x1480FFFE, 0x00000000, 0x03E00008, 0x00000000]
# A trap in a delay slot, which a module cannot hand to the interpreter.
REFUSED = [0x03E00008, 0x0000000D]


def record(words, entries, base=BASE):
    code = b"".join(struct.pack("<I", w) for w in words)
    data = code + b"\0\0\0\0"
    pcs = ["0x%08X" % e for e in entries]
    return {
        "schema": "corvane overlay capture v3",
        "load_addr": "0x%08X" % base,
        "size": len(data),
        "guard_bytes": 4,
        "bytes_b64": base64.b64encode(data).decode("ascii"),
        "executed_pcs": ["0x%08X" % (base + 4 * i) for i in range(len(words))],
        "dispatch_entry_pcs": pcs,
        "dispatch_entry_segments": {"kuseg": [], "kseg0": pcs, "kseg1": []},
        "function_entry_pcs": [],
        "seeds": pcs,
    }


class CompileOverlays(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="compile-overlays-")
        self.dir = self.tmp.name
        self.toml = os.path.join(self.dir, "game.toml")
        with open(self.toml, "w") as f:
            f.write(GAME_TOML)
        self.out = os.path.join(self.dir, "cache")

    def tearDown(self):
        self.tmp.cleanup()

    def capture(self, records, name="captures.json"):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write("[\n" + ",\n".join(json.dumps(r, indent=2) for r in records) + "\n]\n")
        return path

    def run_script(self, captures=None, out=None, compiler="gcc", env=None, extra=()):
        argv = [PYTHON, SCRIPT, "--game-toml", self.toml, "--compiler", compiler, "--cps"]
        if captures:
            argv += ["--captures", captures]
        if out:
            argv += ["--out-dir", out]
        environment = {"PATH": "/usr/bin:/bin"}
        environment.update(env or {})
        done = subprocess.run(argv + list(extra), capture_output=True, text=True, env=environment)
        return done.returncode, done.stdout.splitlines(), done.stderr

    def files(self):
        found = []
        for root, _, names in os.walk(self.out):
            found += [os.path.join(root, n) for n in names]
        return sorted(found)

    def test_a_capture_without_records_compiles_nothing(self):
        code, lines, err = self.run_script(self.capture([]), self.out)
        self.assertEqual((code, lines), (0, ["PSX_SHARD_RESULT ok=0 failed=0 skipped=0"]), err)
        self.assertEqual(self.files(), [])

    def test_a_region_becomes_a_module_and_its_manifest(self):
        for compiler in ("gcc", "tcc"):
            with self.subTest(compiler=compiler):
                code, lines, err = self.run_script(self.capture([record(GOOD, [BASE])]), self.out, compiler)
                self.assertEqual(code, 0, err)
                self.assertEqual(len(lines), 2, lines)
                self.assertTrue(lines[0].startswith("PSX_SHARD_PUBLISHED /"), lines)
                self.assertEqual(lines[1], "PSX_SHARD_RESULT ok=1 failed=0 skipped=0")
                module = lines[0][len("PSX_SHARD_PUBLISHED "):]
                self.assertTrue(os.path.isfile(module))
                folder, name = os.path.split(module)
                self.assertRegex(name, r"^00100000_[0-9A-F]{8}_[0-9A-F]{8}\.so$")
                self.assertEqual(os.path.relpath(folder, self.out).split(os.sep),
                                 ["TOOLCHAIN-TEST", compiler, "linux-x64", folder.split(os.sep)[-1]])
                self.assertRegex(folder.split(os.sep)[-1], r"^cg18_0bea7895_gc[0-9a-f]{8}_f2$")
                self.check_manifest(module[:-3] + ".ranges", GOOD, {BASE, BASE + 0xC})

    def check_manifest(self, path, words, entries):
        code = b"".join(struct.pack("<I", w) for w in words)
        with open(path) as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[0], "# corvane overlay provenance hosted-v1")
        self.assertTrue(lines[1].startswith("P "), lines)
        functions, current = {}, None
        for line in lines[2:]:
            kind, *fields = line.split()
            if kind == "F":
                current = int(fields[0], 16)
                functions[current] = [int(fields[1], 16), b""]
            else:
                start, length = int(fields[0], 16), int(fields[1], 16)
                self.assertEqual(start & 0xE0000000, 0x80000000)
                at = (start & 0x1FFFFFFF) - (BASE & 0x1FFFFFFF)
                functions[current][1] += code[at:at + length]
        self.assertEqual(set(functions), entries)
        for entry, (crc, covered) in functions.items():
            self.assertTrue(covered, hex(entry))
            self.assertEqual(crc, zlib.crc32(covered), hex(entry))

    def test_a_function_the_translator_refuses_fails_the_run_and_leaves_nothing(self):
        capture = self.capture([record(REFUSED, [BASE]), record(GOOD, [BASE + 0x1000], BASE + 0x1000)])
        code, lines, err = self.run_script(capture, self.out)
        self.assertEqual(code, 1)
        self.assertEqual(lines[-1], "PSX_SHARD_RESULT ok=1 failed=1 skipped=0")
        self.assertIn("delay slot", err)
        names = [os.path.basename(p) for p in self.files()]
        self.assertEqual(sorted(n.split(".")[-1] for n in names), ["ranges", "so"], names)
        self.assertTrue(all(n.startswith("00101000_") for n in names), names)

    def test_an_unwritable_out_dir_fails(self):
        blocker = os.path.join(self.dir, "file")
        with open(blocker, "w") as f:
            f.write("not a folder")
        code, lines, err = self.run_script(self.capture([record(GOOD, [BASE])]), os.path.join(blocker, "cache"))
        self.assertEqual(code, 1, err)
        self.assertEqual(lines, ["PSX_SHARD_RESULT ok=0 failed=1 skipped=0"])

    def test_a_second_run_skips_what_exists(self):
        capture = self.capture([record(GOOD, [BASE])])
        code, lines, err = self.run_script(capture, self.out)
        self.assertEqual(code, 0, err)
        before = {p: os.stat(p).st_mtime_ns for p in self.files()}
        code, lines, err = self.run_script(capture, self.out)
        self.assertEqual((code, lines), (0, ["PSX_SHARD_RESULT ok=0 failed=0 skipped=1"]), err)
        self.assertEqual({p: os.stat(p).st_mtime_ns for p in self.files()}, before)

    def test_the_environment_names_the_captures_and_the_cache(self):
        env = {"PSX_OVERLAY_CAPTURES": self.capture([record(GOOD, [BASE])]), "PSX_OVERLAY_CACHE_DIR": self.out,
               "PSX_OVERLAY_LIVE_AUTOCOMPILE": "1", "PSX_OVERLAY_FLAVOR": "2", "PSX_OVERLAY_ARCH_ABI": "host-abi"}
        code, lines, err = self.run_script(env=env)
        self.assertEqual(code, 0, err)
        self.assertIn(os.sep + "host-abi" + os.sep, lines[0])
        env["PSX_OVERLAY_FLAVOR"] = "3"
        code, lines, err = self.run_script(env=env)
        self.assertEqual(code, 2)
        self.assertIn("flavour", err)

    def test_bad_captures_fail(self):
        for name, text in (("missing", None), ("not_json", "[ {"), ("not_v3", json.dumps([{"schema": "v2"}]))):
            with self.subTest(name=name):
                path = os.path.join(self.dir, name + ".json")
                if text is not None:
                    with open(path, "w") as f:
                        f.write(text)
                code, lines, err = self.run_script(path, self.out)
                self.assertEqual((code, lines), (1, ["PSX_SHARD_RESULT ok=0 failed=1 skipped=0"]), err)
                self.assertEqual(self.files(), [])


if __name__ == "__main__":
    if not os.path.isfile(SCRIPT):
        sys.exit("CORVANE_TOOLCHAIN does not name a toolchain folder")
    unittest.main()
