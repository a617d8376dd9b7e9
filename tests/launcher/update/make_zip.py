#!/usr/bin/env python3
"""Writes a zip file for the updater tests from a JSON list of entries.

Usage: make_zip.py SPEC.json OUT.zip
Each entry: "name", and "text" or "zeros" (that many zero bytes); optional
"mode" (Unix permission bits, recorded as made on Unix), "stored" (no
compression) and "bad_crc" (flip the first data byte of a stored entry after
writing, so its CRC-32 no longer matches).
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


if __name__ == "__main__":
    main()
