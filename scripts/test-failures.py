#!/usr/bin/env python3
"""Sorts the failed tests of one CTest run under Wine (its console log and its
JUnit file) into those a rerun may clear and those it may not, one per line:

    retry <test> (<why>)   printed nothing at all (at its time limit or not):
                           Wine never started the program, which a busy
                           machine can cause
    fail <test> (<why>)    anything else: an assertion, a crash, an exit code
                           with output, and a run that started its tests and
                           then hung, which a rerun would only hide

With --excerpts it prints instead what each failed test said of its failure
(gtest's failure lines and what follows them, a few lines each), so that the
end of a long log still shows every failure, not only the last one's output.
"""
import re
import sys
import xml.etree.ElementTree as ET

STATUS = re.compile(r"Test +#\d+: (\S+) \.*\s*\*\*\*(Failed|Timeout|Exception|Not Run)(: *[^\d][^ ]*)?")


FAILURE = re.compile(r"^\S.*:\d+: Failure$|^unknown file: Failure$")
EXCERPT_LINES = 12
LINE_KEPT = 300


def shorten(line):
    """A long line's head and tail: an exception's reason comes at its end."""
    if len(line) <= LINE_KEPT:
        return line
    return line[:LINE_KEPT // 2] + " ... " + line[-LINE_KEPT // 2:]


def excerpt(output):
    """The lines of each gtest failure, up to EXCERPT_LINES after its head."""
    lines = output.splitlines()
    kept = []
    for i, line in enumerate(lines):
        if FAILURE.match(line):
            block = [line]
            for follow in lines[i + 1:i + 1 + EXCERPT_LINES]:
                if FAILURE.match(follow) or follow.startswith("[  "):
                    break
                block.append(shorten(follow))
            kept.extend(block)
    return kept or [shorten(line) for line in lines[-EXCERPT_LINES:]] or ["(no output at all)"]


def main(log_path, junit_path, excerpts=False):
    kinds = {}
    with open(log_path, encoding="utf-8", errors="replace") as log:
        for line in log:
            match = STATUS.search(line)
            if match:
                kinds[match.group(1)] = match.group(2) + (match.group(3) or "").replace(" ", "")
    outputs = {}
    try:
        for case in ET.parse(junit_path).getroot().iter("testcase"):
            if case.get("status") == "fail":
                out = case.find("system-out")
                outputs[case.get("name")] = "" if out is None or out.text is None else out.text
    except (OSError, ET.ParseError):
        pass
    if excerpts:
        for name in sorted(outputs):
            print("== %s" % name)
            for line in excerpt(outputs[name]):
                print("   " + line)
        return
    for name in sorted(set(kinds) | set(outputs)):
        kind = kinds.get(name, "Failed")
        output = outputs.get(name)
        silent = output is not None and not output.strip()
        if kind == "Timeout" and silent:
            print("retry %s (time limit, no output at all)" % name)
        elif kind == "Timeout":
            print("fail %s (hung at its time limit after it started)" % name)
        elif kind == "Failed" and silent:
            print("retry %s (no output at all)" % name)
        elif "[  FAILED  ]" in (output or ""):
            print("fail %s (assertion failed)" % name)
        else:
            print("fail %s (%s, with output)" % (name, kind.lower()))


if __name__ == "__main__":
    args = [a for a in sys.argv[1:] if a != "--excerpts"]
    main(args[0], args[1], excerpts="--excerpts" in sys.argv[1:])
