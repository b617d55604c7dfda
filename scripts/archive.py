#!/usr/bin/env python3
"""Packs a folder into a .zip or .tar.gz that is the same byte for byte
whenever the folder's contents are: entries sorted by path, every time set
to SOURCE_DATE_EPOCH (or 1980-01-01 when it is not set), modes 0755 for
folders and executables and 0644 for the rest, no owner names, no extra
fields.

usage: archive.py FOLDER OUTPUT.zip|OUTPUT.tar.gz
The archive holds FOLDER's own name as its one top-level folder, so that
unpacking it anywhere adds that folder and touches nothing beside it."""
import gzip
import io
import os
import sys
import tarfile
import time
import zipfile


def entries(folder):
    top = os.path.basename(os.path.normpath(folder))
    found = [(top, folder, True)]
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            found.append((top + "/" + os.path.relpath(path, folder).replace(os.sep, "/"),
                          path, os.path.isdir(path)))
    return sorted(found)


def mode(path, is_dir):
    if is_dir or os.access(path, os.X_OK) or path.lower().endswith((".exe", ".dll")):
        return 0o755
    return 0o644


def main():
    folder, output = sys.argv[1], sys.argv[2]
    epoch = max(int(os.environ.get("SOURCE_DATE_EPOCH", "315532800")), 315532800)
    temporary = output + ".tmp"
    if output.endswith(".zip"):
        stamp = time.gmtime(epoch)[:6]
        with zipfile.ZipFile(temporary, "w") as archive:
            for name, path, is_dir in entries(folder):
                info = zipfile.ZipInfo(name + ("/" if is_dir else ""), stamp)
                info.create_system = 3  # unix, so that the modes are read
                info.external_attr = (mode(path, is_dir) | (0o040000 if is_dir else 0o100000)) << 16
                if is_dir:
                    archive.writestr(info, b"")
                else:
                    info.compress_type = zipfile.ZIP_DEFLATED
                    with open(path, "rb") as f:
                        archive.writestr(info, f.read(), compresslevel=9)
    elif output.endswith(".tar.gz"):
        buffer = io.BytesIO()
        with tarfile.open(fileobj=buffer, mode="w", format=tarfile.PAX_FORMAT) as archive:
            for name, path, is_dir in entries(folder):
                info = tarfile.TarInfo(name)
                info.mtime = epoch
                info.mode = mode(path, is_dir)
                info.uid = info.gid = 0
                info.uname = info.gname = ""
                if is_dir:
                    info.type = tarfile.DIRTYPE
                    archive.addfile(info)
                else:
                    with open(path, "rb") as f:
                        data = f.read()
                    info.size = len(data)
                    archive.addfile(info, io.BytesIO(data))
        with open(temporary, "wb") as raw:
            with gzip.GzipFile(fileobj=raw, mode="wb", mtime=epoch, filename="") as z:
                z.write(buffer.getvalue())
    else:
        sys.exit("archive.py: the output must end in .zip or .tar.gz")
    os.replace(temporary, output)


if __name__ == "__main__":
    main()
