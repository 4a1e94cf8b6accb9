#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a program's manual page from its --help text, when that text is laid
out as a manual page already (relvo-cli's): section titles in capitals at
the left margin, their text indented by four spaces. The sections keep the
layout of the help text. Usage: help2roff.py PROGRAM OUTPUT.1.gz
"""
import datetime
import gzip
import os
import pathlib
import re
import subprocess
import sys


def escape(line: str) -> str:
    line = line.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + line if line.startswith((".", "'")) else line


def main() -> int:
    program, output = sys.argv[1], pathlib.Path(sys.argv[2])
    name = pathlib.Path(program).name
    helptext = subprocess.run([program, "--help"], check=True, capture_output=True, text=True).stdout
    version = subprocess.run([program, "--version"], check=True, capture_output=True, text=True).stdout.strip()
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    date = (datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc) if epoch
            else datetime.datetime.now(datetime.timezone.utc)).strftime("%B %Y")
    out = [f'.TH {name.upper()} 1 "{date}" "{version}" "User Commands"']
    section = None
    for line in helptext.splitlines():
        title = re.fullmatch(r"([A-Z][A-Z ]*[A-Z])(?: \((.*)\))?", line)
        if title:
            while out[-1] == "":
                out.pop()
            if section not in (None, "NAME"):
                out.append(".fi")
            section = title.group(1)
            out.append(f".SH {section}")
            if section != "NAME":
                out.append(".nf")
            if title.group(2):
                out.append(escape(title.group(2)[0].upper() + title.group(2)[1:] + ":"))
            continue
        text = line[4:] if line.startswith("    ") else line.strip()
        if section == "NAME":
            if text:
                out.append(escape(text))
        elif section is not None:
            out.append(escape(text) if text else "")
    while out[-1] == "":
        out.pop()
    if section not in (None, "NAME"):
        out.append(".fi")
    page = ("\n".join(out) + "\n").encode()
    with open(output, "wb") as f, gzip.GzipFile(filename="", mode="wb", fileobj=f, mtime=0, compresslevel=9) as z:
        z.write(page)
    return 0


if __name__ == "__main__":
    sys.exit(main())
