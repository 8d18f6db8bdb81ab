#!/usr/bin/env python3
"""Which layer may include which: every #include of the source tree checked
against a table of rules per folder, as Chromium's DEPS files and checkdeps
do it. scripts/lint runs the check; on its own:

Usage: scripts/include_rules.py [FILE...]   (paths in the tree; default: every C++ file)

A file is judged by the rules of the deepest folder of RULES that holds it
(a file under no folder of the table is a finding: a new folder says what it
may include). It may include what lies in that folder; beyond it, of the rules
that match the included file, the one of the longest path decides: "+PATH"
allows a folder or a file of the source tree, "-PATH" forbids it, and what no
rule matches is forbidden. "+@NAME" allows an outside library of LIBRARIES,
which is forbidden otherwise; headers of no library there (the standard
library, the system's, the other packages) are not judged.

A quoted include is found as the compiler finds it: beside the file first,
then under the include roots of the build (ROOTS). One found under two roots
is a finding too: it names no one file.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

# Outside libraries whose use the layering restricts, by the include's text.
# The first that matches names the library.
LIBRARIES = [
    ("qt", re.compile(r"^Q[A-Za-z]*(/Q\w*)?$")),
    ("nats", re.compile(r"^nats/")),
    ("occ-data-exchange", re.compile(r"^(STEP|Step|XCAF|XSControl|Interface_|TDocStd_|TDF_|TDataStd_)"
                                     r"\w*\.hxx$")),
    ("occ", re.compile(r"\.hxx$")),
]

# Every include root of the build (target_include_directories), so that a
# quoted include is resolved to the file it names.
ROOTS = [
    "module",
    "platform",
    "platform/include",
    "platform/frame/include",
    "platform/service/include",
    "platform/transport/include",
    "platform/testing/include",
    "platform/step",
    "platform/step/include",
    "platform/step/baseline",
    "host/common",
    "host/studio",
    "tests",
    "support",
    "bench",
    "platform/transport",  # web/: the shared windows' records, without NATS
]

# What each library offers to the layers above it: its public include roots.
FRAME_INTERFACES = ["+platform/include"]  # vel/VEL*.h: all that the module sees
FRAME = FRAME_INTERFACES + ["+platform/frame/include"]  # and vel/frame/, for hosts
SERVICE = FRAME + ["+platform/service/include"]  # vel/service/
NATS = SERVICE + ["+platform/transport/include"]  # vel/nats/
STEP = ["+platform/step/include"]  # vel/step/
TESTING = ["+platform/testing/include"]  # vel/testing/, the fault seams
PLATFORM = NATS + STEP  # what a program may use
# Inside velframe its folders use each other's private headers.
VELFRAME_INSIDE = FRAME + ["+platform/objectmodel", "+platform/events", "+platform/system",
                           "+platform/frame", "+platform/collab"]

RULES = {
    # The plug-in: its own folders and the frame's interfaces, nothing else.
    "module": FRAME_INTERFACES,
    # velframe: the interfaces include only each other; its own headers the
    # interfaces too; its sources each other's private headers.
    "platform/include": [],
    "platform/frame/include": FRAME_INTERFACES,
    "platform/objectmodel": VELFRAME_INSIDE,
    "platform/events": VELFRAME_INSIDE,
    "platform/system": VELFRAME_INSIDE,
    "platform/frame": VELFRAME_INSIDE,
    "platform/collab": VELFRAME_INSIDE,
    # velservice stands on velframe, velnats on velservice; only velnats
    # speaks NATS.
    "platform/service/include": FRAME,
    "platform/service": FRAME,
    "platform/transport/include": SERVICE,
    "platform/transport": SERVICE + ["+@nats"],
    # The fault seams write the state that the frame reads where they bite.
    "platform/testing/include": FRAME_INTERFACES,
    "platform/testing": FRAME + ["+platform/system/FaultState.h"],
    # libvelstep: the only reader of OpenCASCADE's data exchange.
    "platform/step/include": FRAME + ["+@occ"],
    "platform/step": FRAME + ["+@occ", "+@occ-data-exchange"],
    # The programs: the platform, never the module (they load it) nor each
    # other; only the studio knows Qt and draws with OpenCASCADE.
    "host/common": PLATFORM,
    "host/cli": PLATFORM + ["+host/common"],
    "host/studio": PLATFORM + ["+host/common", "+@qt", "+@occ"],
    # What tests and benchmarks share: a nats-server of their own.
    "support": ["+@nats"],
    # Tests reach the module's internals and every program's, never the
    # platform's private headers; they speak NATS through the programs or a
    # client of their own.
    "tests": PLATFORM + TESTING + ["+module", "+host", "+support", "+@qt", "+@occ",
                                   # OpenCASCADE's fault handling, tested on its own.
                                   "+platform/step/SignalsAsFailures.h"],
    # Benchmarks measure against baselines: libnats itself, OpenCASCADE's bare
    # reader.
    # They resolve paths as the streamer does: its list read and its blocks.
    # +@occ: the studio's 3D views against OpenCASCADE's usual view of the same parts.
    "bench": PLATFORM + ["+module", "+host", "+support", "+platform/step/baseline", "+@qt",
                         "+@nats", "+@occ", "+platform/collab/PathListReader.h", "+platform/collab/Wire.h",
                         "+platform/frame/PathElementBlocks.h"],
    "fuzz": SERVICE + STEP + ["+module", "+host/common"],
    # The page's observer in WebAssembly: the frame, the service's rules and
    # what the programs share, with the shared windows' records of the
    # transport (not its NATS).
    "web/wasm": SERVICE + ["+host/common", "+platform/transport/Records.h"],
}

QUOTED = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
ANGLED = re.compile(r"^\s*#\s*include\s*<([^>]+)>")


def within(path, folder):
    return folder == "" or path == folder or path.startswith(folder + "/")


def governing_folder(rel):
    folders = [folder for folder in RULES if within(rel, folder)]
    return max(folders, key=len) if folders else None


def library(text):
    for name, pattern in LIBRARIES:
        if pattern.search(text):
            return name
    return None


def resolve(root, rel, text):
    """The files of the tree that a quoted include of rel names: the one
    beside it, else those under the include roots."""
    beside = os.path.normpath(Path(rel).parent / text)
    if (root / beside).is_file():
        return [beside]
    return [os.path.normpath(f"{folder}/{text}") for folder in ROOTS
            if (root / folder / text).is_file()]


def allowed(folder, target):
    """Whether a file judged by folder's rules may include target, a path of
    the tree or "@library"."""
    if not target.startswith("@") and within(target, folder):
        return True
    best = None
    for rule in RULES[folder]:
        sign, path = rule[0], rule[1:]
        matches = path == target if path.startswith("@") else within(target, path)
        if matches and (best is None or len(path) > len(best[1])):
            best = (sign, path)
    return best is not None and best[0] == "+"


def check_source(root, rel, text):
    """Findings for the includes of one file, rel being its path in the tree."""
    folder = governing_folder(rel)
    if folder is None:
        return [f"{rel}:1:1: error: no include rules for its folder: add them to "
                f"scripts/include_rules.py [include-rules]"]
    found = []
    for number, line in enumerate(text.splitlines(), 1):
        quoted, angled = QUOTED.match(line), ANGLED.match(line)
        if not quoted and not angled:
            continue
        where = f"{rel}:{number}:1: error:"
        name = (quoted or angled)[1]
        targets = resolve(root, rel, name) if quoted else []
        if len(targets) > 1:
            found.append(f"{where} \"{name}\" names more than one file ({', '.join(targets)}) "
                         f"[include-rules]")
            continue
        if targets:
            target, shown = targets[0], targets[0]
        else:
            # Not of the tree: generated, or outside.
            lib = library(name)
            if lib is None:
                continue
            target, shown = f"@{lib}", f"<{name}> ({lib})"
        if not allowed(folder, target):
            found.append(f"{where} includes {shown}, which {folder}/ may not include "
                         f"(scripts/include_rules.py) [include-rules]")
    return found


def tree_files(root):
    """Every C++ file of the source: the ones git knows in a repository of the
    source itself, else (an archive of the source) every one outside the build
    trees and hidden folders."""
    if shutil.which("git"):
        top = subprocess.run(["git", "rev-parse", "--show-toplevel"], cwd=root,
                             capture_output=True, text=True)
        if top.returncode == 0 and Path(top.stdout.strip()).resolve() == root:
            return subprocess.run(["git", "ls-files", "*.cpp", "*.h"], cwd=root,
                                  capture_output=True, text=True, check=True).stdout.split()
    files = []
    for folder, subfolders, names in os.walk(root):
        subfolders[:] = sorted(name for name in subfolders
                               if name not in ("build", "out") and not name.startswith("."))
        files += sorted(Path(folder, name).relative_to(root).as_posix() for name in names
                        if name.endswith((".cpp", ".h")))
    return files


def check(root, files):
    found = []
    for rel in files:
        found += check_source(root, rel, (root / rel).read_text(errors="replace"))
    return found


def main():
    root = Path(__file__).resolve().parent.parent
    found = check(root, sys.argv[1:] or tree_files(root))
    for finding in found:
        print(finding)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
