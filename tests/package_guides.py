#!/usr/bin/env python3
"""A packaged guide speaks of the package it is in: a reader who unpacked a
tarball or a zip has no source tree, no build folder and no README of the
tree, and a path that leads nowhere sends them looking for what they lack.

usage: package_guides.py TOP FOLDER    judge every FOLDER/*.md of the package
                                       (or installed prefix) at TOP
       package_guides.py --self-test   judge the table of cases below

Judged in each guide: every relative link (from the guide's folder), and
every word of its code spans and fenced blocks that names a file or folder.
Such a word is one with a `/` or `\\` whose first part is a folder of this
tree or of either package layout (`tests/...`, `build/...`, `bin/chart-host`,
`tools\\chart-host.exe`, `runtime/SeriesVar.h`), or a bare file name of the
kinds only the tree or the guides have (`README.md`, `sdk-consumer.sh`). It
holds when some file or folder of the package ends with it: headers are named
as they are included (`runtime/SeriesVar.h` is `include/runtime/...`), the
examples from the guide's folder. Absolute paths and URLs are the reader's
system's; a part written as a placeholder (`<zip>`, `DIR`, `*`) matches
anything, so only what follows it is judged.
Prints every fault found and exits 1 when there is one."""
import os
import re
import shutil
import sys
import tempfile

TREE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The top folders of both package layouts (cmake/Layout.cmake) and of the
# tree, with its build folders, beside whatever else the tree holds at its top.
LAYOUT_TOPS = {"bin", "lib", "include", "share", "plugin", "tools", "sdk", "docs"}
TREE_TOPS = {"build", "tests", "scripts", "data", "examples", "host", "runtime", "cmake",
             "bench", "fuzz"}
# Bare names of these kinds are the tree's or the guides' own; other bare
# names (prices.csv, OBV.so, my-indicator) are the reader's files.
BARE_KINDS = (".md", ".sh", ".py")
PLACEHOLDERS = {"DIR", "PREFIX", "BUILD", "FOLDER", "PATH", "..."}
FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
INLINE_CODE = re.compile(r"(`+)(.+?)\1", re.S)
LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
SEPARATORS = re.compile(r"[\s=,;()\[\]{}|\"'`]+")


def tops():
    names = LAYOUT_TOPS | TREE_TOPS
    if os.path.isdir(TREE):
        names.update(n for n in os.listdir(TREE) if not n.startswith("."))
    return names


def split_code(text):
    """(prose, code): the text outside code, and the code spans and fenced
    blocks' lines."""
    prose, code = [], []
    fence = None
    for line in text.splitlines():
        marker = FENCE.match(line)
        if fence is None and marker:
            fence = marker.group(1)
        elif fence is not None and marker and marker.group(1).startswith(fence):
            fence = None
        elif fence is not None:
            code.append(line)
        else:
            prose.append(line)
    outside = "\n".join(prose)
    code.extend(m.group(2) for m in INLINE_CODE.finditer(outside))
    return INLINE_CODE.sub(" ", outside), code


def is_placeholder(part):
    return part in PLACEHOLDERS or any(c in part for c in "<>*$%")


def judged_part(word, top_names):
    """The part of `word` to look for in the package, as '/'-separated
    parts, or None when the word names nothing of the package."""
    if "://" in word or "::" in word or word.startswith(("/", "\\", "~", "-")):
        return None
    if re.match(r"^[A-Za-z]:", word):
        return None  # a drive of the reader's
    parts = [p for p in re.split(r"[/\\]", word) if p]
    if len(parts) > 1 or re.search(r"[/\\]", word):
        # Only what follows the last placeholder, without leading ./ and ../.
        for i, part in enumerate(parts):
            if is_placeholder(part):
                parts = parts[i + 1:]
        while parts and parts[0] in (".", ".."):
            parts = parts[1:]
        if not parts or any(is_placeholder(p) for p in parts):
            return None
        return parts if parts[0] in top_names else None
    if len(parts) == 1 and parts[0].endswith(BARE_KINDS) and not is_placeholder(parts[0]):
        return parts
    return None


def package_paths(top):
    paths = []
    for folder, dirs, files in os.walk(top):
        relative = os.path.relpath(folder, top)
        base = [] if relative == "." else relative.split(os.sep)
        paths.extend(base + [name] for name in dirs + files)
    return paths


def holds(paths, parts):
    n = len(parts)
    return any(p[-n:] == parts for p in paths if len(p) >= n)


def judge(top, folder):
    """Every fault of the guides in FOLDER of the package at TOP."""
    faults = []
    top_names = tops()
    paths = package_paths(top)
    guide_folder = os.path.join(top, folder)
    guides = sorted(n for n in os.listdir(guide_folder) if n.endswith(".md")) \
        if os.path.isdir(guide_folder) else []
    if not guides:
        faults.append(f"{folder}: no guides")
    for name in guides:
        where = f"{folder}/{name}"
        with open(os.path.join(guide_folder, name), encoding="utf-8") as f:
            prose, code = split_code(f.read())
        for m in LINK.finditer(prose):
            target = m.group(1)
            if re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", target) or target.startswith(("#", "//")):
                continue
            path = target.partition("#")[0]
            if not os.path.exists(os.path.normpath(os.path.join(guide_folder, path))):
                faults.append(f"{where}: links to {target}, which the package does not hold")
        seen = set()
        for line in code:
            for word in SEPARATORS.split(line):
                parts = judged_part(word.rstrip(".:"), top_names)
                if parts and word not in seen and not holds(paths, parts):
                    seen.add(word)
                    faults.append(f"{where}: names {word}, which the package does not hold")
    return faults


# The checker's own cases: the package's files, a guide's text, and the
# words it must find at fault (none: the guide is right for that package).
TARBALL = ["bin/chart-host", "lib/obv/OBV.so", "include/runtime/SeriesVar.h",
           "share/obv/sample.csv", "share/doc/OBV/check.md",
           "share/doc/OBV/examples/obv_signal/ObvSignal.cpp", "INSTALL.txt"]
ZIP = ["tools/chart-host.exe", "plugin/OBV.dll", "sdk/include/runtime/SeriesVar.h",
       "sdk/mingw-w64-x86_64.cmake", "tools/sample.csv", "docs/check.md",
       "docs/examples/obv_signal/ObvSignal.cpp", "INSTALL.txt"]
CASES = [
    # The package's own paths, however they are written.
    (TARBALL, "share/doc/OBV", "Run `bin/chart-host check`, which finds `../lib/obv/OBV.so`.", []),
    (ZIP, "docs", "```bat\ncd tools\n..\\tools\\chart-host.exe --bars C:\\Data\\p.csv\n```", []),
    (TARBALL, "share/doc/OBV", "See `runtime/SeriesVar.h` and "
     "`examples/obv_signal/ObvSignal.cpp`; [check](check.md#the-rows).", []),
    (ZIP, "docs", "`-DCMAKE_TOOLCHAIN_FILE=<zip>/sdk/mingw-w64-x86_64.cmake`, "
     "`obv-<version>-windows-<arch>/`, `<zip>/sdk/mingw-w64-<cpu>.cmake`", []),
    # Words with a slash that are no path, the reader's files, the system's.
    (TARBALL, "share/doc/OBV", "`close/last`, `a / b`, `\"/v1\"`, `std::string`, `prices.csv`, "
     "`/usr/lib/wine`, `https://example.org/build/x`, `OBV.so`, `--out FILE.csv`", []),
    # The tree's paths, and the other package's.
    (TARBALL, "share/doc/OBV", "```sh\nbuild/default/bin/chart-host --bars data/sample.csv\n```",
     ["build/default/bin/chart-host", "data/sample.csv"]),
    (ZIP, "docs", "The tree's `tests/data/shapes/` and `scripts/sdk-consumer.sh`.",
     ["tests/data/shapes/", "scripts/sdk-consumer.sh"]),
    (TARBALL, "share/doc/OBV", "In the zip, `tools\\chart-host.exe` and `docs\\examples\\`.",
     ["tools\\chart-host.exe", "docs\\examples\\"]),
    (ZIP, "docs", "Run `bin/chart-host`; the guides are in `share/doc/OBV/`.",
     ["bin/chart-host", "share/doc/OBV/"]),
    (ZIP, "docs", "Sizes are in the `README.md`; see `sdk-consumer.sh`.",
     ["README.md", "sdk-consumer.sh"]),
    (ZIP, "docs", "[the README](../README.md), [contributing](contributing.md)",
     ["../README.md", "contributing.md"]),
]


def self_test():
    failures = 0
    for number, (files, folder, text, expected) in enumerate(CASES, 1):
        top = tempfile.mkdtemp(prefix="package_guides.")
        try:
            for name in files:
                os.makedirs(os.path.join(top, os.path.dirname(name)), exist_ok=True)
                open(os.path.join(top, name), "w").close()
            with open(os.path.join(top, folder, "guide.md"), "w", encoding="utf-8") as f:
                f.write(text + "\n")
            found = [f for f in judge(top, folder) if "guide.md" in f]
            named = sorted(w for w in expected if not any(f" {w}," in f for f in found))
            extra = [f for f in found if not any(f" {w}," in f for w in expected)]
            if named or extra or len(found) != len(expected):
                failures += 1
                print(f"package_guides: case {number}: expected {expected}, found {found}",
                      file=sys.stderr)
        finally:
            shutil.rmtree(top)
    if failures:
        sys.exit(1)
    print(f"package_guides: {len(CASES)} cases judged as expected")


def main():
    if sys.argv[1:] == ["--self-test"]:
        self_test()
        return
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    top, folder = sys.argv[1], sys.argv[2]
    faults = judge(top, folder)
    for fault in faults:
        print(f"package_guides: {fault}", file=sys.stderr)
    if faults:
        sys.exit(1)
    print(f"package_guides: every path the guides in {folder} name is in the package")


if __name__ == "__main__":
    main()
