#!/usr/bin/env python3
"""Makes test disc images from a folder of files.

Formats:
  iso    2048-byte sectors, made by xorriso (-as mkisofs, no Rock Ridge: names
         as a PlayStation disc records them, upper case with ";1").
  mode2  raw 2352-byte Mode 2 Form 1 sectors around the same image.
  mode1  raw 2352-byte Mode 1 sectors around the same image.

Raw sectors carry the sync pattern, a BCD address of LBA + 150 frames, the
mode byte and (Mode 2) the data subheader 00 00 08 00 twice; EDC and ECC are
left zero. Raw images can take sectors made elsewhere (for instance XA audio,
Mode 2 Form 2 with submode 0x64) at chosen LBAs, get a cue sheet, and be cut
short.

Examples:
  mkdisc.py --src files --format iso out.iso
  mkdisc.py --src files --format mode2 --cue "out/My Game.cue" "out/My Game.bin"
  mkdisc.py --src files --format mode2 --place 400:xa.raw --append more.raw out.bin
  mkdisc.py --src files --format mode2 --place /MUSIC/TRACK.XA:xa.raw out.bin
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

ISO_SECTOR = 2048
RAW_SECTOR = 2352
PREGAP_FRAMES = 150
SYNC = b"\x00" + b"\xff" * 10 + b"\x00"
DATA_SUBHEADER = bytes([0x00, 0x00, 0x08, 0x00]) * 2


def fail(message):
    sys.stderr.write("mkdisc: " + message + "\n")
    sys.exit(1)


def bcd(value):
    return ((value // 10) << 4) | (value % 10)


def header(lba, mode):
    n = lba + PREGAP_FRAMES
    return SYNC + bytes([bcd(n // 4500), bcd((n // 75) % 60), bcd(n % 75), mode])


def raw_sector(lba, user_data, mode):
    """One raw sector holding 2048 bytes of user data."""
    if mode == 1:
        body = user_data + bytes(RAW_SECTOR - 16 - ISO_SECTOR)
    else:
        body = DATA_SUBHEADER + user_data + bytes(RAW_SECTOR - 24 - ISO_SECTOR)
    return header(lba, mode) + body


def make_iso(src, out, volid, extra):
    command = ["xorriso", "-as", "mkisofs", "-quiet", "--norock", "-V", volid, "-o", out] + extra + [src]
    # xorriso now and then dies of a signal on a busy machine (it then says
    # UNIX-SIGNAL); that run is tried once more, any other failure is final.
    for attempt in range(2):
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if result.returncode == 0:
            return
        error = result.stderr.decode(errors="replace").strip()
        if result.returncode > 0 and "UNIX-SIGNAL" not in error:
            break
    fail("xorriso failed: " + error)


def iso_path_lba(iso, iso_path):
    """First sector of a file on the image, as xorriso reports it."""
    command = ["xorriso", "-indev", iso, "-find", iso_path, "-exec", "report_lba"]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    for line in result.stdout.decode(errors="replace").splitlines():
        match = re.match(r"File data lba:\s*\d+\s*,\s*(\d+)\s*,", line)
        if match:
            return int(match.group(1))
    fail("no file " + iso_path + " on the image")


def read_sectors(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as error:
        fail("cannot read " + path + ": " + error.strerror)
    if len(data) % RAW_SECTOR:
        fail(path + " is not a whole number of 2352-byte sectors")
    return [data[i:i + RAW_SECTOR] for i in range(0, len(data), RAW_SECTOR)]


def place(sectors, lba, new_sectors, mode, keep_headers):
    """Writes raw sectors at lba, filling any gap with empty data sectors."""
    while len(sectors) < lba:
        sectors.append(raw_sector(len(sectors), bytes(ISO_SECTOR), mode))
    for i, sector in enumerate(new_sectors):
        at = lba + i
        if not keep_headers:
            # Sync and address for where the sector now lies; the mode byte,
            # subheader and data stay as made.
            sector = header(at, sector[15])[:15] + sector[15:]
        if at < len(sectors):
            sectors[at] = sector
        else:
            sectors.append(sector)


def write_cue(cue_path, name, mode, quoted):
    track = "MODE1/2352" if mode == 1 else "MODE2/2352"
    shown = '"' + name + '"' if quoted else name
    with open(cue_path, "w", newline="\n") as f:
        f.write("FILE " + shown + " BINARY\n  TRACK 01 " + track + "\n    INDEX 01 00:00:00\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out", help="image file to write")
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--src", help="folder whose files make up the disc")
    source.add_argument("--iso", help="existing 2048-byte image to start from instead of a folder")
    parser.add_argument("--format", choices=["iso", "mode2", "mode1"], default="iso")
    parser.add_argument("--volid", default="ZEVRIK_TEST", help="volume identifier (default ZEVRIK_TEST)")
    parser.add_argument("--mkisofs-arg", action="append", default=[], metavar="ARG",
                        help="extra xorriso -as mkisofs option, written --mkisofs-arg=-allow-lowercase (repeatable)")
    parser.add_argument("--place", action="append", default=[], metavar="WHERE:FILE",
                        help="raw 2352-byte sectors of FILE written from WHERE on: an LBA, or the path of a "
                             "file on the disc (its first sector); the image grows as needed (repeatable)")
    parser.add_argument("--append", action="append", default=[], metavar="FILE",
                        help="raw 2352-byte sectors of FILE added at the end (repeatable)")
    parser.add_argument("--keep-headers", action="store_true",
                        help="leave the sync and address of placed sectors as they are")
    parser.add_argument("--truncate", type=int, metavar="BYTES",
                        help="cut the image to BYTES bytes (a negative number removes that many from the end)")
    parser.add_argument("--cue", metavar="PATH", help="also write a cue sheet for a raw image")
    parser.add_argument("--cue-name", metavar="TEXT", help="data file name written in the cue sheet "
                                                          "(default: the image's file name)")
    parser.add_argument("--cue-unquoted", action="store_true", help="write the FILE name without quotes")
    args = parser.parse_args()

    raw = args.format != "iso"
    if not raw and (args.place or args.append or args.cue):
        fail("--place, --append and --cue need a raw format (mode2 or mode1)")
    out_dir = os.path.dirname(os.path.abspath(args.out))
    os.makedirs(out_dir, exist_ok=True)

    with tempfile.TemporaryDirectory() as work:
        iso = args.iso
        if iso is None:
            iso = args.out if not raw else os.path.join(work, "image.iso")
            make_iso(args.src, iso, args.volid, args.mkisofs_arg)
        with open(iso, "rb") as f:
            image = f.read()

        if raw:
            mode = 1 if args.format == "mode1" else 2
            count = (len(image) + ISO_SECTOR - 1) // ISO_SECTOR
            image += bytes(count * ISO_SECTOR - len(image))
            sectors = [raw_sector(lba, image[lba * ISO_SECTOR:(lba + 1) * ISO_SECTOR], mode)
                       for lba in range(count)]
            for item in args.place:
                where, _, path = item.rpartition(":")
                if not where or not path:
                    fail("--place wants WHERE:FILE, got " + item)
                lba = int(where, 0) if re.fullmatch(r"(0x)?[0-9a-fA-F]+", where) else iso_path_lba(iso, where)
                place(sectors, lba, read_sectors(path), mode, args.keep_headers)
            for path in args.append:
                place(sectors, len(sectors), read_sectors(path), mode, args.keep_headers)
            image = b"".join(sectors)

        if args.truncate is not None:
            image = image[:args.truncate] if args.truncate >= 0 else image[:len(image) + args.truncate]
        if raw or args.iso is not None or args.truncate is not None:
            with open(args.out, "wb") as f:
                f.write(image)

        if args.cue:
            name = args.cue_name if args.cue_name is not None else os.path.basename(args.out)
            write_cue(args.cue, name, mode, not args.cue_unquoted)


if __name__ == "__main__":
    main()
