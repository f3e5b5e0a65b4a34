#!/usr/bin/env python3
"""Reads the state.toml that the selection test wrote into FOLDER with
Python's own TOML reader and compares what it finds with the selection the
test saved (FOLDER/expected.json), so the file is TOML for any reader and
not just for toml11."""
import json
import pathlib
import sys
import tomllib

folder = pathlib.Path(sys.argv[1])
with open(folder / "state.toml", "rb") as f:
    state = tomllib.load(f)
with open(folder / "expected.json", encoding="utf-8") as f:
    expected = json.load(f)

found = {"sources": state.get("sources", {}), "packages": {}}
for table in state.get("package", []):
    found["packages"][table["id"]] = {
        "enabled": table.get("enabled", False),
        "version": table.get("version", ""),
        "values": table.get("values", {}),
        "features": {},
    }
for table in state.get("feature", []):
    found["packages"][table["package_id"]]["features"][table["id"]] = {
        "enabled": table["enabled"],
        "values": table.get("values", {}),
        "resources": table.get("resources", {}),
    }

if state.get("format_version") != 2 or found != expected:
    print("state.toml as tomllib reads it:", json.dumps(state, indent=1))
    print("expected:", json.dumps(expected, indent=1))
    sys.exit(1)
print("state.toml loads with tomllib: %d packages" % len(found["packages"]))
