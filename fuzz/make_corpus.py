#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_project_file into corpus/ (run from any folder).

A record is 1296 bytes: five text slots of 256 bytes (a length byte, then up to 255 bytes: user
name, password, real name, e-mail, notes), the enabled byte at 1280 and the creation date as a
little-endian double at 1288."""
import os
import struct

RECORD = 1296
KEYS = ["%passwordText", "%resourceURL", "%ftpHostname", "%ftpUsername",
        "%ftpPassword", "%ftpDirToProtect", "%fullHost"]


def record(texts, enabled=True, created=45000.25):
    out = bytearray(RECORD)
    for i, text in enumerate(texts):
        data = text.encode("utf-8")[:255]
        out[i * 256] = len(data)
        out[i * 256 + 1:i * 256 + 1 + len(data)] = data
    out[1280] = 1 if enabled else 0
    out[1288:1296] = struct.pack("<d", created)
    return bytes(out)


def settings(values):
    return b"".join(record([key, value], enabled=False, created=46000.5) for key, value in zip(KEYS, values))


account = record(["anna.adler", "Xk7pQ2mz", "Anna Adler", "anna.adler@example.org", "Renews in May"])
values = ["Members only", "https://example.org/members/", "ftp.example.org", "webmaster",
          "rbm6Q0", "/httpdocs/members/", "/home/httpd/vhosts/example.org/"]
seeds = {
    "empty": b"",
    "short_record": account[:40],
    "one_account": account,
    "account_and_settings": account + settings(values),
    # A disabled account with UTF-8 texts, the settings twice (the last one counts) and an unknown
    # "%" name, which a reader drops.
    "repeated_settings": record(["jörg", "pässwort", "Jörg Müller", "", ""], enabled=False)
    + settings(values) + record(["%unknown", "x"]) + settings([v[::-1] for v in values]),
}
folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(folder, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
