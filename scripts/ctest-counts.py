#!/usr/bin/env python3
"""Prints "PASSED FAILED SKIPPED" of a JUnit report that ctest --output-junit
wrote. A test that asked to be skipped, or is disabled, is skipped; one that
could not run (no executable, say) failed, as ctest counts it.

    ctest-counts.py REPORT
"""
import sys
import xml.etree.ElementTree as ET

passed = failed = skipped = 0
for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    reason = case.find("skipped")
    reason = reason.get("message", "") if reason is not None else ""
    if case.get("status") == "run":
        passed += 1
    elif case.get("status") == "disabled" or reason.startswith("SKIP_"):
        skipped += 1
    else:
        failed += 1
print(passed, failed, skipped)
