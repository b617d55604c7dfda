#!/usr/bin/env python3
"""The tree's folders include only what lies below them, as
docs/contributing.md lays them out: the host library and the runtime
nothing of the tools, the host simulation nothing of check or of the
program, check nothing of the program. Every target puts the top of the
tree on the include path, so the compiler cannot hold this; this test does.

    layout_includes.py SOURCE_DIR
"""
import os
import re
import sys

# Each folder, and the folders its sources may include from besides itself.
MAY_INCLUDE = {
    "host": [],
    "runtime": ["host"],
    "plugin": ["host", "runtime"],
    "tools/support": [],
    "tools/host-simulation": ["host", "runtime", "tools/support"],
    "tools/check": ["host", "runtime", "tools/support", "tools/host-simulation"],
    "tools/chart-host": ["host", "runtime", "tools/support", "tools/host-simulation",
                         "tools/check"],
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    """The folder of MAY_INCLUDE that holds `path`, the longest that does."""
    best = None
    for folder in MAY_INCLUDE:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def main():
    root = sys.argv[1]
    problems = []
    for folder in MAY_INCLUDE:
        for directory, _, files in os.walk(os.path.join(root, folder)):
            for name in files:
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                own = folder_of(relative)
                allowed = [own] + MAY_INCLUDE[own]
                with open(path, encoding="utf-8") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = folder_of(match.group(1))
                        if target is not None and target not in allowed:
                            problems.append(f"{relative}:{number}: includes {match.group(1)}, "
                                            f"but {own}/ may include only from "
                                            f"{', '.join(a + '/' for a in allowed)}")
    for problem in problems:
        print(problem)
    if problems:
        print(f"layout_includes: {len(problems)} include(s) against the layout "
              "(docs/contributing.md, 'Where the tools' code lives')")
        return 1
    print("layout_includes: every include follows the layout")
    return 0


if __name__ == "__main__":
    sys.exit(main())
