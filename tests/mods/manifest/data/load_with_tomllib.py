#!/usr/bin/env python3
"""Loads every manifest fixture that should read with Python's own TOML
reader, so the fixtures are valid TOML and not just what toml11 takes."""
import pathlib
import sys
import tomllib

failed = 0
files = sorted(pathlib.Path(sys.argv[1]).rglob("*.toml"))
for path in files:
    try:
        with open(path, "rb") as f:
            tomllib.load(f)
    except (tomllib.TOMLDecodeError, UnicodeDecodeError) as e:
        print(f"{path}: {e}")
        failed += 1
print(f"{len(files) - failed} of {len(files)} fixture manifests load with tomllib")
sys.exit(1 if failed or not files else 0)
