#!/usr/bin/python3
"""Runs bench/encoder_bench.exe in a private Xvfb display and Wine prefix: the encoder with the
program's own video file against the platform's AVI library, same frames, interleaved.

Usage: SNAPMOTH_BUILD=build /usr/bin/python3 bench/encoder_bench.py [frames [width height]]
(the Windows tree built with the encoder_bench target)."""
import os
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tests" / "support"))
from harness import WineSession  # noqa: E402


def main() -> int:
    build = Path(os.environ.get("SNAPMOTH_BUILD", REPO / "build"))
    with WineSession(build, name="encoder-bench", screen="1920x1080x24") as session:
        result = session.wine(session.win_dir / "bench" / "encoder_bench.exe", *sys.argv[1:], timeout=3600,
                              cwd=session.root)
        print(result.stdout, end="")
        if result.returncode != 0:
            print(result.stderr, file=sys.stderr)
        return result.returncode


if __name__ == "__main__":
    sys.exit(main())
