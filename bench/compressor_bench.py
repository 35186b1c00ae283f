#!/usr/bin/python3
"""Runs bench/compressor_bench.exe in a private Xvfb display and Wine prefix: what a 1916 x 1076
frame costs to reduce to 8 bits and to compress with Wine's MS-RLE, against copying the frame.

Usage: SNAPMOTH_BUILD=build /usr/bin/python3 bench/compressor_bench.py [rounds]
(the Windows tree built with the compressor_bench target)."""
import os
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tests" / "support"))
from harness import WineSession  # noqa: E402


def main() -> int:
    build = Path(os.environ.get("SNAPMOTH_BUILD", REPO / "build"))
    with WineSession(build, name="compressor-bench") as session:
        result = session.wine(session.win_dir / "bench" / "compressor_bench.exe", *sys.argv[1:], timeout=3600,
                              cwd=session.root)
        print(result.stdout, end="")
        if result.returncode != 0:
            print(result.stderr, file=sys.stderr)
        return result.returncode


if __name__ == "__main__":
    sys.exit(main())
