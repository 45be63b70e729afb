"""Runs a command and prints the peak resident memory (VmHWM, KiB) of the
process that runs a Windows program under Wine.

    peak_rss.py PATTERN COMMAND...

/usr/bin/time cannot see it: the Wine process that runs the program is not
the child it waits for. This samples every process whose command line holds
PATTERN every 20 ms while the command runs; VmHWM only grows, so the last
sample of a process holds its peak. Prints "PEAK_KIB EXIT_CODE"."""
import os
import subprocess
import sys
import time


def sample(pattern, peaks):
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            command = open(f"/proc/{pid}/cmdline", "rb").read().replace(b"\0", b" ").decode("latin-1")
            if pattern.lower() not in command.lower():
                continue
            for line in open(f"/proc/{pid}/status"):
                if line.startswith("VmHWM:"):
                    peaks[pid] = max(peaks.get(pid, 0), int(line.split()[1]))
        except OSError:
            continue


def main():
    pattern, command = sys.argv[1], sys.argv[2:]
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peaks = {}
    while process.poll() is None:
        sample(pattern, peaks)
        time.sleep(0.02)
    print(max(peaks.values(), default=0), process.returncode)


if __name__ == "__main__":
    main()
