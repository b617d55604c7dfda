#!/usr/bin/env python3
"""Counts how often check's verdict on a module differs from the expected one.

Runs `chart-host check` of one build folder many times over every correct
module of the tree (OBV, the examples, the test plug-ins that are correct on
purpose) and every faulty test plug-in, idle or with every core loaded by
copies of check itself, and counts the runs whose failing rows differ from
the expected ones: none for a correct module, exactly the rows the tables
test (tests/check_test.cpp) names for a faulty one. A Windows build runs
under Wine, in the build's own prefix.

    scripts/flip-count.py build/default                  # 30 and 10 runs, idle
    scripts/flip-count.py build/windows --load           # every core busy
    scripts/flip-count.py build/default --correct 3 --faulty 1 --only 'OBV|faulty_leaks'

Exit status 0 when no verdict flipped, 1 when any did, 2 on a usage error.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CORRECT_MODULES = ["OBV", "ObvSignal", "RelativeStrength", "ChaikinMoneyFlow"]


def correct_test_plugins():
    """The tables test's CorrectCase entries that name a test plug-in."""
    text = (ROOT / "tests" / "check_test.cpp").read_text(encoding="utf-8")
    return [name for name in re.findall(r'CorrectCase\{"([A-Za-z0-9_]*)"\}', text) if name]


def expected_faults():
    """The tables test's FaultCase entries: plug-in name -> failing rows."""
    text = (ROOT / "tests" / "check_test.cpp").read_text(encoding="utf-8")
    cases = {}
    # The failing rows may be adjacent literals over several lines.
    # A plug-in may have a case per system, with the same failing rows.
    found = re.findall(r'FaultCase\{\s*"([A-Za-z0-9_]+)",\s*((?:"[^"]*"\s*)+),', text)
    for name, literals in found:
        cases[name] = " ".join("".join(re.findall(r'"([^"]*)"', literals)).split())
    if len(found) != text.count("FaultCase{"):
        sys.exit("flip-count: cannot read every FaultCase of tests/check_test.cpp")
    return cases


def platform_of(build):
    bin_dir = build / "bin"
    if (bin_dir / "chart-host.exe").exists():
        x86 = "x86" in build.name
        loader = "/usr/lib/wine/wine" if x86 else "/usr/lib/wine/wine64"
        server = "/usr/lib/wine/wineserver32" if x86 else "/usr/lib/wine/wineserver64"
        env = dict(os.environ, WINEPREFIX=str(build / "wineprefix"), WINEDEBUG="-all",
                   WINEDLLOVERRIDES="winedbg.exe=d", WINEARCH="win32" if x86 else "win64")
        return [loader, str(bin_dir / "chart-host.exe")], ".dll", env, server
    if (bin_dir / "chart-host").exists():
        return [str(bin_dir / "chart-host")], ".so", dict(os.environ), None
    sys.exit(f"flip-count: no chart-host in {bin_dir}: build the folder first")


def failing_rows(command, env, module, stall, scratch):
    """The ids of the rows that failed, in report order; None when check itself failed."""
    out = scratch / "report.json"
    # Standard error to a file, not a pipe: the run ends when check does,
    # whatever process (a Wine service) may have inherited the file.
    with open(scratch / "stderr.txt", "w+b") as log:
        try:
            run = subprocess.run(command + ["check", "--plugin", module, "--stall", str(stall),
                                            "--json", str(out)],
                                 env=env, stdout=subprocess.DEVNULL, stderr=log,
                                 cwd=scratch, check=False, timeout=900)
        except subprocess.TimeoutExpired:
            return None, "check itself ran past 15 minutes"
        log.seek(0)
        stderr = log.read().decode(errors="replace").strip()
    if run.returncode not in (0, 1) or not out.exists():
        return None, stderr[-300:]
    report = json.loads(out.read_text(encoding="utf-8"))
    out.unlink()
    rows = " ".join(r["id"] for r in report["rows"] if r["verdict"] == "fail")
    detail = "; ".join(f'{r["id"]}: {r["detail"][:160]}' for r in report["rows"]
                       if r["verdict"] == "fail")
    return rows, detail


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", type=Path, help="a build folder: build/default, build/windows, ...")
    parser.add_argument("--correct", type=int, default=30, help="runs of each correct module")
    parser.add_argument("--faulty", type=int, default=10, help="runs of each faulty module")
    parser.add_argument("--load", action="store_true",
                        help="keep every core busy with copies of check meanwhile")
    parser.add_argument("--stall", type=float, default=2.0,
                        help="check's --stall, as the tests set it (default 2)")
    parser.add_argument("--only", default="", help="a regular expression of module names")
    args = parser.parse_args()

    build = args.build.resolve()
    command, suffix, env, server = platform_of(build)
    faults = expected_faults()
    modules = [(name, "") for name in CORRECT_MODULES + correct_test_plugins()]
    # Faults of items that only POSIX systems have are built only there.
    modules += sorted((name, rows) for name, rows in faults.items()
                      if (build / "bin" / (name + suffix)).exists() or suffix == ".so")
    if args.only:
        pattern = re.compile(args.only)
        modules = [(name, rows) for name, rows in modules if pattern.search(name)]
    missing = [name for name, _ in modules if not (build / "bin" / (name + suffix)).exists()]
    if missing:
        sys.exit(f"flip-count: not built in {build / 'bin'}: {', '.join(missing)}")

    load = []
    with tempfile.TemporaryDirectory(prefix="flip-count-") as folder:
        scratch = Path(folder)
        if server:
            subprocess.run([server, "-p"], env=env, check=False)  # one warm server
            # The prefix's services start with the first Wine process and
            # inherit its files: started here, with none, so that they never
            # hold a check's standard error open (which would keep its run
            # waiting to the time-out after check had ended).
            subprocess.run([command[0], "wineboot", "--init"], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False,
                           timeout=300)
        if args.load:
            busy = scratch / "busy"
            busy.mkdir()
            obv = str(build / "bin" / ("OBV" + suffix))
            loop = " ".join(command) + f" check --plugin '{obv}' >/dev/null 2>&1"
            for _ in range(len(os.sched_getaffinity(0))):  # the cores this may run on
                load.append(subprocess.Popen(["sh", "-c", f"while :; do {loop}; done"],
                                             env=env, cwd=busy, start_new_session=True))
        started = time.monotonic()
        flips = 0
        try:
            for name, expected in modules:
                runs = args.faulty if expected else args.correct
                seen = {}
                for _ in range(runs):
                    rows, detail = failing_rows(command, env, str(build / "bin" / (name + suffix)),
                                                args.stall, scratch)
                    key = "check failed: " + detail if rows is None else rows
                    seen.setdefault(key, [0, detail])[0] += 1
                bad = sum(n for key, (n, _) in seen.items() if key != expected)
                flips += bad
                print(f"{name:40} {runs:3} runs  {bad:3} flipped"
                      + ("" if expected else "  (correct)"), flush=True)
                for key, (n, detail) in seen.items():
                    if key != expected:
                        print(f"    {n} x failing [{key}] where [{expected}] was expected: "
                              f"{detail}", flush=True)
        finally:
            for process in load:
                try:
                    os.killpg(process.pid, 9)
                except ProcessLookupError:
                    pass
            for process in load:
                process.wait()
            if server:
                subprocess.run([server, "-k"], env=env, check=False)  # the one this started
    minutes = (time.monotonic() - started) / 60
    print(f"{flips} flipped verdicts over {len(modules)} modules"
          f"{' under load' if args.load else ''} in {minutes:.1f} min ({build.name})")
    return 1 if flips else 0


if __name__ == "__main__":
    sys.exit(main())
