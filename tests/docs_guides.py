#!/usr/bin/env python3
"""Keeps the guides honest: a link that leads nowhere, or an option that
chart-host no longer has (or has and no guide names), misleads a reader
without any build failing.

usage: docs_guides.py SOURCE_DIR CHART_HOST

  - every relative link in README.md and docs/*.md names an existing path
    and, with a #anchor, a heading of that file (GitHub's heading slugs);
  - the options in code of docs/chart-host.md and docs/check.md, together,
    are exactly the options `CHART_HOST --help` prints.
Prints every fault found and exits 1 when there is one."""
import os
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])--[a-z][a-z-]*")
FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
INLINE_CODE = re.compile(r"(`+)(.+?)\1", re.S)
LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s.*)?$", re.M)
HEADING = re.compile(r"^ {0,3}#{1,6}\s+(.*?)\s*#*\s*$")


def split_code(text):
    """(prose, code): the text outside fenced blocks and code spans, and the
    text inside them, each as one string."""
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
    return INLINE_CODE.sub(" ", outside), "\n".join(code)


def slug(heading):
    """GitHub's anchor for a heading: markup dropped, lower case, punctuation
    other than '-' and '_' removed, each space a '-'."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = re.sub(r"<[^>]+>", "", text).replace("`", "")
    text = re.sub(r"(\*\*|__|\*|(?<!\w)_|_(?!\w))", "", text)
    return re.sub(r"[^\w\- ]", "", text.lower()).replace(" ", "-")


def anchors(path):
    found, seen = set(), {}
    fence = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            marker = FENCE.match(line)
            if marker:
                if fence is None:
                    fence = marker.group(1)
                elif marker.group(1).startswith(fence):
                    fence = None
                continue
            heading = HEADING.match(line) if fence is None else None
            if heading:
                base = slug(heading.group(1))
                count = seen.get(base, 0)
                seen[base] = count + 1
                found.add(base if count == 0 else f"{base}-{count}")
    return found


def check_links(path, faults):
    with open(path, encoding="utf-8") as f:
        prose, _ = split_code(f.read())
    targets = [m.group(1) for m in LINK.finditer(prose)]
    targets += [m.group(1) for m in REFERENCE.finditer(prose)]
    for target in targets:
        if re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", target) or target.startswith("//"):
            continue  # a URL, not a file of this tree
        file_part, _, anchor = target.partition("#")
        resolved = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) \
            if file_part else path
        where = f"{path}: link {target}"
        if not os.path.exists(resolved):
            faults.append(f"{where}: no such file {resolved}")
        elif anchor and not os.path.isfile(resolved):
            faults.append(f"{where}: an anchor into a folder")
        elif anchor and resolved.endswith(".md") and anchor not in anchors(resolved):
            faults.append(f"{where}: no heading #{anchor} in {resolved}")


def guide_options(path):
    with open(path, encoding="utf-8") as f:
        _, code = split_code(f.read())
    return set(OPTION.findall(code))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, chart_host = sys.argv[1], sys.argv[2]
    docs = os.path.join(source, "docs")
    faults = []

    guides = sorted(os.path.join(docs, name) for name in os.listdir(docs)
                    if name.endswith(".md"))
    for path in [os.path.join(source, "README.md")] + guides:
        check_links(path, faults)

    run = subprocess.run([chart_host, "--help"], capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        faults.append(f"{chart_host} --help exited {run.returncode}: {run.stderr.strip()}")
    helped = set(OPTION.findall(run.stdout + run.stderr))
    if not helped:
        faults.append(f"{chart_host} --help names no options at all")
    named = {}  # option -> the guides that name it
    for name in ("chart-host.md", "check.md"):
        for option in guide_options(os.path.join(docs, name)):
            named.setdefault(option, []).append(f"docs/{name}")
    for option in sorted(helped - named.keys()):
        faults.append(f"missing: {option} is in chart-host --help, but neither "
                      "docs/chart-host.md nor docs/check.md names it")
    for option in sorted(named.keys() - helped):
        faults.append(f"extra: {option} is named in {' and '.join(named[option])}, "
                      "but chart-host --help does not list it")

    for fault in faults:
        print(f"docs_guides: {fault}", file=sys.stderr)
    if faults:
        sys.exit(1)
    print(f"docs_guides: {len(guides) + 1} files' links resolve; "
          f"{len(helped)} options, as in chart-host --help")


if __name__ == "__main__":
    main()
