#!/usr/bin/env python3
"""Where the bytes of a Windows program go, from the map of its link.

The GUI programs of the cross build leave their map in their build folder
(build/cross/setup/sxsetup.exe.map); any GNU ld map (-Wl,-Map,FILE) will do.
Prints the size of each output section and, for the sections of code, data
and unwind tables, the largest contributors: the project's own modules by
name, every library as one line.
  bench/size_map.py MAP [TOP]
"""
import collections
import re
import sys

# Archive name prefixes of the libraries, and what to call them.
LIBRARIES = [("libstdc++", "libstdc++"), ("libsupc++", "libstdc++"), ("libgcc", "libgcc"),
             ("libpthread", "winpthread"), ("libwinpthread", "winpthread"), ("libz.a", "zlib"),
             ("libsxdeflate", "libdeflate"), ("libmingw", "MinGW runtime"), ("libmsvcrt", "MinGW runtime"),
             ("libmoldname", "MinGW runtime"), ("crt", "MinGW runtime")]
IMPORT_LIBRARIES = {"libkernel32.a", "libuser32.a", "libuuid.a", "libadvapi32.a", "libshell32.a", "libole32.a",
                    "libcomctl32.a", "libgdi32.a", "libcomdlg32.a", "liboleaut32.a", "libwinspool.a",
                    "libversion.a"}
SHOWN = (".text", ".rdata", ".eh_frame", ".data")


def owner(path):
    base = path.rsplit("/", 1)[-1]
    match = re.match(r"(.*?\.a)\((.*)\)$", base)
    archive, member = (match.group(1), match.group(2)) if match else (base, base)
    if archive in IMPORT_LIBRARIES:
        return "import tables"
    for prefix, name in LIBRARIES:
        if archive.startswith(prefix):
            return name
    if archive.startswith("libsx") or base.endswith(".obj"):
        return re.sub(r"\.(cpp|c)\.obj$", "", member)
    return archive


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    top = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    with open(sys.argv[1], errors="replace") as f:
        lines = f.read().split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith("Linker script and memory map"))
    sections = collections.OrderedDict()
    contributors = collections.defaultdict(collections.Counter)
    section = None
    for line in lines[start:]:
        match = re.match(r"^(\.\S+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)", line)
        if match:
            section = match.group(1)
            sections[section] = int(match.group(2), 16)
            continue
        if re.match(r"^\S", line):
            section = line.split()[0] if line.startswith(".") else None
            continue
        match = re.match(r"^ (\S+)?\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        if section and match:
            contributors[section][owner(match.group(3).strip())] += int(match.group(2), 16)
    print(f"{'section':<12}{'bytes':>10}")
    for name, size in sections.items():
        if size and not name.startswith(".debug"):
            print(f"{name:<12}{size:>10}")
    for name in SHOWN:
        if name in contributors:
            print(f"\n{name}: largest contributors")
            for who, size in contributors[name].most_common(top):
                print(f"  {who:<28}{size:>9}")


main()
