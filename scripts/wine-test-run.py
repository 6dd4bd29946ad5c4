#!/usr/bin/env python3
"""Runs one Windows program under Wine for ctest and ends when the program does.

Wine hands every process it starts the standard error of the Unix process
that started the first one (it sets only the standard input and output from
a child's handles). So a process that outlives the test program keeps
ctest's output pipe open, and ctest then sees the test run until its time
limit: a Wine loader whose start a kill met blocks for good before its
program ever runs, and a console host may stay after its program ended.
On Windows a child holds no pipe it was not given. Here the program's output
goes through a pipe of this script's own; once the program has ended, what it
wrote is passed on and this script ends, whoever still holds that pipe.
Usage (CMAKE_CROSSCOMPILING_EMULATOR): wine-test-run.py PROGRAM [ARG ...]
"""
import os
import selectors
import signal
import subprocess
import sys


def main() -> int:
    child = subprocess.Popen(["wine", *sys.argv[1:]], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    # ctest ends this script at a test's time limit: the program goes with it.
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda *_: (child.kill(), sys.exit(124)))
    fd = child.stdout.fileno()
    out = sys.stdout.buffer
    with selectors.DefaultSelector() as selector:
        selector.register(fd, selectors.EVENT_READ)
        open_ = True
        while open_ and child.poll() is None:
            for _ in selector.select(0.2):
                data = os.read(fd, 65536)
                if not data:
                    open_ = False
                    break
                out.write(data)
                out.flush()
    code = child.wait()
    # All it wrote is in the pipe now; later writers are not waited for.
    os.set_blocking(fd, False)
    try:
        while data := os.read(fd, 65536):
            out.write(data)
    except BlockingIOError:
        pass
    out.flush()
    return code if code >= 0 else 128 - code


if __name__ == "__main__":
    sys.exit(main())
