#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer.

Layers, lowest first: base -> net -> core (accounts, protection, publishing, mail) -> remote
-> gui (<subsystem>/ui/ and shell/) -> cli -> app. QtWidgets headers belong to ui/, shell/ and app/.

usage: check_layers.py SRC_DIR QTWIDGETS_INCLUDE_DIR
"""
import os
import re
import sys

CORE = {"accounts", "protection", "publishing", "mail"}
RANK = {"base": 0, "net": 1, "core": 2, "remote": 3, "gui": 4, "cli": 5, "app": 6}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of(rel):
    """Layer of a path relative to src/ (a source file or an include target)."""
    parts = rel.split("/")
    top = parts[0]
    if top in CORE:
        return "gui" if len(parts) > 2 and parts[1] == "ui" else "core"
    if top == "shell":
        return "gui"
    return top if top in RANK else None


def widget_headers(qtwidgets_dir):
    names = set()
    if os.path.isdir(qtwidgets_dir):
        for name in os.listdir(qtwidgets_dir):
            if not name.endswith(".h") and not name.startswith("."):
                names.add(name)  # the class-named headers: QWidget, QDialog, ...
    names.add("QtWidgets")
    return names


def check(src_dir, qtwidgets_dir):
    widgets = widget_headers(qtwidgets_dir)
    faults = []
    for root, _, files in os.walk(src_dir):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src_dir).replace(os.sep, "/")
            own = layer_of(rel)
            if own is None:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(2)
                    first = target.split("/")[0]
                    if first == "QtWidgets" or (m.group(1) == "<" and target in widgets):
                        if own not in ("gui", "app"):
                            faults.append(f"{rel}:{number}: QtWidgets header <{target}> outside ui/ and shell/")
                        continue
                    if m.group(1) != '"':
                        continue
                    other = layer_of(target)
                    if other is not None and RANK[other] > RANK[own]:
                        faults.append(f"{rel}:{number}: {own} includes \"{target}\" of the higher layer {other}")
    return faults


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1])
        return 2
    faults = check(sys.argv[1], sys.argv[2])
    for fault in faults:
        print(fault)
    print(f"{len(faults)} include(s) pointing up" if faults else "every include points down")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
