#!/usr/bin/python3
"""Runs the firmware tests (Test/Firmware/test_*.py) and prints one line per
test and a closing line "N passed, N failed".

    python3 Test/Firmware/run_tests.py [-j JOBS] [NAME ...]

NAME selects test modules, classes or methods by substring. Tests run in
parallel processes (each boots its own QEMU); console logs of every boot go
to $QZ_FW_LOG_DIR (default: <workspace>/firmware-logs).
"""

from __future__ import annotations

import argparse
import concurrent.futures
import io
import os
import sys
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))


def iter_tests(suite):
    for t in suite:
        if isinstance(t, unittest.TestSuite):
            yield from iter_tests(t)
        else:
            yield t


def discover(names):
    loader = unittest.TestLoader()
    suite = loader.discover(str(HERE), pattern="test_*.py", top_level_dir=str(HERE))
    tests = list(iter_tests(suite))
    broken = [t for t in tests if type(t).__name__ == "_FailedTest"]
    if names:
        tests = [t for t in tests if any(n in t.id() for n in names)] + \
                [t for t in broken if t not in tests]
    return tests


def run_one(test_id: str):
    """Runs one test in this (worker) process; returns (id, outcome, detail, s)."""
    sys.path.insert(0, str(HERE))
    started = time.monotonic()
    test = unittest.defaultTestLoader.loadTestsFromName(test_id)
    stream = io.StringIO()
    result = unittest.TextTestRunner(stream=stream, verbosity=0).run(test)
    seconds = time.monotonic() - started
    if result.failures or result.errors:
        detail = "\n".join(text for _, text in result.failures + result.errors)
        return test_id, "FAIL", detail, seconds
    if result.skipped:
        return test_id, "SKIP", result.skipped[0][1], seconds
    if result.testsRun == 0:
        return test_id, "FAIL", "test did not run", seconds
    return test_id, "PASS", "", seconds


def main() -> int:
    ap = argparse.ArgumentParser()
    # Each guest keeps about one core busy (TCG): half the cores, at least two.
    ap.add_argument("-j", "--jobs", type=int, default=max(2, min(8, len(os.sched_getaffinity(0)) // 2)))
    ap.add_argument("names", nargs="*")
    opts = ap.parse_args()

    if "QZ_FW_LOG_DIR" not in os.environ:
        import ovmf
        os.environ["QZ_FW_LOG_DIR"] = str(ovmf.workspace() / "firmware-logs")
    Path(os.environ["QZ_FW_LOG_DIR"]).mkdir(parents=True, exist_ok=True)

    tests = discover(opts.names)
    counts = {"PASS": 0, "FAIL": 0, "SKIP": 0}
    started = time.monotonic()
    ids = []
    for t in tests:
        if type(t).__name__ == "_FailedTest":
            # A module that does not import: report it as a failure.
            outcome = io.StringIO()
            r = unittest.TextTestRunner(stream=outcome, verbosity=0).run(t)
            counts["FAIL"] += 1
            print(f"FAIL {t.id()}\n{r.errors[0][1] if r.errors else ''}", flush=True)
        else:
            ids.append(t.id())
    with concurrent.futures.ProcessPoolExecutor(max_workers=max(1, opts.jobs)) as pool:
        futures = [(test_id, pool.submit(run_one, test_id)) for test_id in ids]
        for test_id, future in futures:
            try:
                test_id, outcome, detail, seconds = future.result()
            except Exception as err:          # the worker process died
                outcome, detail, seconds = "FAIL", f"test process failed: {err!r}", 0.0
            counts[outcome] += 1
            print(f"{outcome} {test_id} ({seconds:.1f} s)", flush=True)
            if detail:
                print("    " + detail.rstrip().replace("\n", "\n    "), flush=True)
    print(f"[firmware] {len(ids)} tests in {time.monotonic() - started:.1f} s; "
          f"console logs in {os.environ['QZ_FW_LOG_DIR']}")
    summary = f"{counts['PASS']} passed, {counts['FAIL']} failed"
    if counts["SKIP"]:
        summary += f", {counts['SKIP']} skipped"
    print(summary)
    if counts["PASS"] + counts["FAIL"] == 0:
        print("[firmware] no test ran", file=sys.stderr)
        return 1
    # A skipped test did not show anything: the run is not a pass.
    return 0 if counts["FAIL"] == 0 and counts["SKIP"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
