#!/usr/bin/env python3
"""Writes a zip file for the updater tests from a JSON list of entries.

Usage: make_zip.py LAYOUT.json OUT.zip
Each entry: "name", and "text" or "zeros" (that many zero bytes); optional
"mode" (Unix permission bits, recorded as made on Unix), "stored" (no
compression), "bad_crc" (flip the first data byte of a stored entry after
writing, so its CRC-32 no longer matches) and "nul_for" (a character of the
name that is stored as a NUL byte, which zipfile itself cannot write).
"""
import json
import sys
import zipfile


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        entries = json.load(f)
    out = sys.argv[2]
    with zipfile.ZipFile(out, "w") as archive:
        for entry in entries:
            info = zipfile.ZipInfo(entry["name"], date_time=(2026, 1, 1, 0, 0, 0))
            info.create_system = 3
            info.external_attr = (entry.get("mode", 0o644) & 0xFFFF) << 16
            info.compress_type = zipfile.ZIP_STORED if entry.get("stored") else zipfile.ZIP_DEFLATED
            data = b"\0" * entry["zeros"] if "zeros" in entry else entry.get("text", "").encode("utf-8")
            archive.writestr(info, data)
    bad = [e for e in entries if e.get("bad_crc")]
    if bad:
        with zipfile.ZipFile(out) as archive:
            infos = {i.filename: i for i in archive.infolist()}
        raw = bytearray(open(out, "rb").read())
        for entry in bad:
            info = infos[entry["name"]]
            offset = info.header_offset
            name_len = int.from_bytes(raw[offset + 26:offset + 28], "little")
            extra_len = int.from_bytes(raw[offset + 28:offset + 30], "little")
            raw[offset + 30 + name_len + extra_len] ^= 0xFF
        open(out, "wb").write(bytes(raw))
    nul = [e for e in entries if e.get("nul_for")]
    if nul:
        raw = open(out, "rb").read()
        for entry in nul:
            name = entry["name"].encode("utf-8")
            # The name stands in the local header and in the central directory.
            assert raw.count(name) == 2
            raw = raw.replace(name, name.replace(entry["nul_for"].encode("utf-8"), b"\0"))
        open(out, "wb").write(raw)


if __name__ == "__main__":
    main()
