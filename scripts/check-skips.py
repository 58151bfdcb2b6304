#!/usr/bin/env python3
"""Fails when a test of a ctest run was skipped and is not an expected skip.

usage: check-skips.py RESULTS.xml EXPECTED-SKIPS.txt

RESULTS.xml is what `ctest --output-junit` wrote. Skipped (GTEST_SKIP, a skip
return code), disabled and not-run tests all count: each must match a line
of the list. A line of the list that matches no test of the run fails too,
so the list stays as short as the run it describes.
"""
import fnmatch
import sys
import xml.etree.ElementTree as ET


def read_expected(path):
    expected = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            pattern, _, reason = line.partition(" ")
            if not reason.strip():
                sys.exit(f"{path}:{number}: '{pattern}' has no reason")
            expected.append(pattern)
    return expected


def why_skipped(case):
    """The test's own words for its skip, else ctest's."""
    out = (case.findtext("system-out") or "").splitlines()
    for i, line in enumerate(out):
        if line.rstrip().endswith(": Skipped") and i + 1 < len(out) and out[i + 1].strip():
            return out[i + 1].strip()
    skipped = case.find("skipped")
    if skipped is not None and skipped.get("message"):
        return skipped.get("message")
    return case.get("status")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    results, listing = sys.argv[1:]
    expected = read_expected(listing)
    try:
        cases = ET.parse(results).getroot().iter("testcase")
    except (OSError, ET.ParseError) as e:
        sys.exit(f"check-skips: no test results to check ({e})")
    names, unexpected, skipped = [], [], 0
    for case in cases:
        name = case.get("name")
        names.append(name)
        if case.get("status") in ("run", "fail"):
            continue
        skipped += 1
        if not any(fnmatch.fnmatchcase(name, p) for p in expected):
            unexpected.append(f"  {name} ({case.get('status')}): {why_skipped(case)}")
    stale = [p for p in expected if not any(fnmatch.fnmatchcase(n, p) for n in names)]
    for p in stale:
        unexpected.append(f"  {p}: listed in {listing}, but no test of this run has that name")
    if unexpected:
        print("check-skips: tests that did not run and are not expected skips:", file=sys.stderr)
        print("\n".join(unexpected), file=sys.stderr)
        return 1
    print(f"check-skips: {len(names)} tests, {skipped} skipped, each an expected skip")
    return 0


if __name__ == "__main__":
    sys.exit(main())
