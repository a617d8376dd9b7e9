#!/usr/bin/env python3
"""Runs commands for test programs running under Wine.

The Windows test programs cannot start the Linux programs they use as
oracles (python3, xorriso, ffmpeg). They write each command line into
FOLDER/<id>.cmd; this script runs it with /bin/sh, with the Windows paths in
it turned into the host paths Wine maps them to, and answers with <id>.out
(standard output) and <id>.code (exit code). Runs until killed.

Usage: host-bridge.py FOLDER WINEPREFIX
"""
import os
import re
import subprocess
import sys
import threading
import time

FOLDER, PREFIX = sys.argv[1], sys.argv[2]
DRIVE_PATH = re.compile(r"\b([A-Za-z]):\\([^'\" ]*)")


def host_path(match):
    drive, rest = match.group(1).lower(), match.group(2).replace("\\", "/")
    if drive == "z":
        return "/" + rest
    return os.path.join(PREFIX, "drive_" + drive, rest)


def serve(name):
    stem = os.path.join(FOLDER, name[:-4])
    with open(stem + ".run", encoding="utf-8", errors="surrogateescape") as f:
        command = DRIVE_PATH.sub(host_path, f.read())
    result = subprocess.run(["/bin/sh", "-c", command], stdout=subprocess.PIPE)
    with open(stem + ".out", "wb") as f:
        f.write(result.stdout)
    with open(stem + ".code.tmp", "w") as f:
        f.write(str(result.returncode))
    # .run stays until .code is there: the client tells by them that its
    # command arrived.
    os.rename(stem + ".code.tmp", stem + ".code")
    os.remove(stem + ".run")


def main():
    while True:
        for name in os.listdir(FOLDER):
            if name.endswith(".cmd"):
                stem = os.path.join(FOLDER, name[:-4])
                os.rename(stem + ".cmd", stem + ".run")
                threading.Thread(target=serve, args=(name,), daemon=True).start()
        time.sleep(0.05)


if __name__ == "__main__":
    main()
