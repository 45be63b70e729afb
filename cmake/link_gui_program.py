#!/usr/bin/env python3
"""Link launcher of the Windows build: links a GUI program (a link with
-mwindows) so that the unwind tables of the functions it never calls are left
out together with those functions. Every other link runs unchanged.

GNU ld for PE keeps every .eh_frame section (KEEP in its default script), and
each unwind table refers to its function, so --gc-sections can drop no
function that has an unwind table. The GUI program is therefore linked twice:

1. with the default script minus that KEEP, to a scratch file, with a map:
   the function sections (.text$NAME) in it are the ones the program uses;
2. with the default script keeping the shared unwind tables (.eh_frame) and
   the table of each function that the first link kept (.eh_frame$NAME).

If the second link keeps a function the first did not (one reached only from
unwind data), its table is added and the link repeated, so that every
function in the program has its unwind table. The map of the final link is
left beside the program (PROGRAM.map) for bench/size_map.py.

Usage (as CMake runs a linker launcher): link_gui_program.py DRIVER ARGS...
"""
import os
import re
import subprocess
import sys

KEEP_ALL = "KEEP(*(.eh_frame*))"
FUNCTION_SECTION = re.compile(r"^ \.text[^$\s]*\$(\S+)")


def run(command):
    result = subprocess.run(command)
    if result.returncode != 0:
        sys.exit(result.returncode)


def default_script(driver):
    ld = subprocess.run([driver, "-print-prog-name=ld"], capture_output=True, text=True,
                        check=True).stdout.strip()
    text = subprocess.run([ld, "--verbose"], capture_output=True, text=True, check=True).stdout
    parts = text.split("==================================================")
    if len(parts) < 3 or KEEP_ALL not in parts[1]:
        sys.exit("link_gui_program.py: unexpected default linker script of " + ld)
    return parts[1]


def kept_functions(map_file):
    names = set()
    with open(map_file, errors="replace") as lines:
        for line in lines:
            if line.startswith("Linker script and memory map"):
                break
        for line in lines:
            match = FUNCTION_SECTION.match(line)
            if match:
                names.add(match.group(1))
    return names


def link(command, output, scratch, script_text, map_file):
    script = scratch + ".ld"
    with open(script, "w") as out:
        out.write(script_text)
    at = command.index("-o") + 1
    run(command[:at] + [output] + command[at + 1:] + ["-Wl,-T," + script, "-Wl,-Map," + map_file])
    return kept_functions(map_file)


def main():
    command = sys.argv[1:]
    if "-mwindows" not in command or "-o" not in command:
        os.execvp(command[0], command)
    output = command[command.index("-o") + 1]
    scratch = output + ".unwind"
    script = default_script(command[0])
    try:
        used = link(command, scratch + ".exe", scratch, script.replace(KEEP_ALL, "*(.eh_frame*)"),
                    scratch + ".map")
        for _ in range(5):
            keep = "KEEP(*(.eh_frame))\n" + "".join(f"    KEEP(*(.eh_frame${name}))\n" for name in sorted(used))
            kept = link(command, output, scratch, script.replace(KEEP_ALL, keep), output + ".map")
            if kept <= used:
                return
            used |= kept
        sys.exit("link_gui_program.py: the kept functions of " + output + " do not settle")
    finally:
        for leftover in (scratch + ".exe", scratch + ".ld", scratch + ".map"):
            if os.path.exists(leftover):
                os.remove(leftover)


main()
