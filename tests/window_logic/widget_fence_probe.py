#!/usr/bin/env python3
"""Compiles small probes the way a source of the window's logic is compiled.

usage: widget_fence_probe.py COMPILE_COMMANDS.json SRC_DIR

An include of QtWidgets, a dialog, a page or the form must stop the compile
(the fence on the logic's include path, src/CMakeLists.txt); QtGui and the
logic's own headers must still compile, so the probe does not pass because
the flags are broken.
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile


def logic_command(compile_commands):
    """The compiler and flags of one source of velko_window_logic."""
    with open(compile_commands, encoding="utf-8") as f:
        for entry in json.load(f):
            if "/velko_window_logic.dir/" in entry.get("output", entry["command"]):
                return entry
    sys.exit("no source of velko_window_logic in " + compile_commands)


def probe_args(entry, probe):
    """The entry's command with the probe as its source and no output."""
    args = shlex.split(entry["command"])
    if os.path.basename(args[0]) == "ccache":
        args = args[1:]
    out, skip = [], 0
    for a in args:
        if skip:
            skip -= 1
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = 1
            continue
        if a in ("-c", "-MD", "-MMD") or a == entry["file"]:
            continue
        out.append(a)
    return out + ["-fsyntax-only", "-x", "c++", probe]


def first_header(src, folder):
    names = sorted(n for n in os.listdir(os.path.join(src, folder)) if n.endswith(".h"))
    if not names:
        sys.exit(f"no header in {src}/{folder}")
    return f"{folder}/{names[0]}"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    commands, src = sys.argv[1:]
    entry = logic_command(commands)
    fenced = "uses no widgets"
    # (include lines, must compile, text the compiler must say)
    cases = [
        ("#include <QtWidgets/QMessageBox>", False, fenced),
        ("#include <QtWidgets/qwidget.h>", False, fenced),
        ("#include <QMessageBox>", False, "No such file"),
        (f'#include "{first_header(src, "dialogs")}"', False, fenced),
        (f'#include "{first_header(src, "mainwindow/pages")}"', False, fenced),
        ('#include "mainwindow/formmain.h"', False, fenced),
        ('#include <QtGui/QColor>\n#include <QIcon>\n#include "mainwindow/controllers/menu_table.h"', True, ""),
    ]
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        probe = os.path.join(tmp, "probe.cpp")
        for text, compiles, says in cases:
            with open(probe, "w", encoding="utf-8") as f:
                f.write(text + "\nint probe();\n")
            r = subprocess.run(probe_args(entry, probe), cwd=entry["directory"], capture_output=True, text=True)
            ok = (r.returncode == 0) == compiles and says in r.stderr
            what = "compiles" if r.returncode == 0 else "stops the compile"
            print(f"{'ok' if ok else 'WRONG'}: {' + '.join(text.splitlines())} {what}")
            if not ok:
                failed += 1
                print(r.stderr[-2000:])
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
