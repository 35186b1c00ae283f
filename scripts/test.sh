#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the native unit tests, a
# short fuzzing run, then the Win32 tests and the end-to-end tests under Wine in a private
# Xvfb display and a fresh Wine prefix under the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
export SNAPMOTH_BUILD=${SNAPMOTH_BUILD:-$PWD/build}

# The run command's packages too: tests/e2e/test_run_script.py starts scripts/run.sh.
scripts/deps.sh run desktop
scripts/build.sh

echo "== unit tests"
ctest --test-dir "$SNAPMOTH_BUILD/native" --output-on-failure

if [ -d "$SNAPMOTH_BUILD/fuzz/tests/fuzz" ]; then
    echo "== fuzzing (short)"
    for target in "$SNAPMOTH_BUILD"/fuzz/tests/fuzz/fuzz_*; do
        [ -x "$target" ] || continue
        name=$(basename "$target")
        # New inputs go to a scratch corpus; the seeds in the tree stay as they are.
        scratch="$SNAPMOTH_BUILD/fuzz/corpus/$name"
        mkdir -p "$scratch"
        "$target" -max_total_time="${SNAPMOTH_FUZZ_SECONDS:-15}" -rss_limit_mb=2048 \
                  "$scratch" "tests/fuzz/corpus/$name" 2>&1 | tail -n 2
    done
fi

echo "== Win32 and end-to-end tests under Wine"
/usr/bin/python3 -m pytest -q -p no:cacheprovider tests/tree tests/win tests/fuzz tests/e2e "$@"
