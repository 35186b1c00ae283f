#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the native unit tests, a
# short fuzzing run, then the Win32 tests and the end-to-end tests under Wine, each test file in
# one of several workers, each worker with its own Xvfb displays and fresh Wine prefixes under
# the build tree. SNAPMOTH_TEST_JOBS sets how many tests run at once (by default one for every
# two processors, at most 6: a recording under test needs a processor for its clock and one for
# Wine and X); extra arguments go to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
export SNAPMOTH_BUILD=${SNAPMOTH_BUILD:-$PWD/build}
default_jobs=$(( $(nproc) / 2 ))
(( default_jobs < 1 )) && default_jobs=1
(( default_jobs > 6 )) && default_jobs=6
jobs=${SNAPMOTH_TEST_JOBS:-$default_jobs}

stage() {
    echo "== $1"
    stage_started=$SECONDS
}
stage_done() { echo "   ($((SECONDS - stage_started)) s)"; }

# The run command's packages too: tests/e2e/test_run_script.py starts scripts/run.sh.
scripts/deps.sh run desktop
scripts/build.sh

stage "unit tests"
ctest --test-dir "$SNAPMOTH_BUILD/native" --output-on-failure -j "$jobs"
stage_done

if [ -d "$SNAPMOTH_BUILD/fuzz/tests/fuzz" ]; then
    stage "fuzzing (short)"
    # The targets side by side, each for the whole time; a failing one fails the stage once all
    # have ended.
    pids=() names=()
    for target in "$SNAPMOTH_BUILD"/fuzz/tests/fuzz/fuzz_*; do
        [ -x "$target" ] || continue
        name=$(basename "$target")
        # New inputs go to a scratch corpus; the seeds in the tree stay as they are.
        scratch="$SNAPMOTH_BUILD/fuzz/corpus/$name"
        mkdir -p "$scratch"
        "$target" -max_total_time="${SNAPMOTH_FUZZ_SECONDS:-15}" -rss_limit_mb=2048 \
                  "$scratch" "tests/fuzz/corpus/$name" > "$SNAPMOTH_BUILD/fuzz/$name.log" 2>&1 &
        pids+=($!) names+=("$name")
    done
    failed=0
    for i in "${!pids[@]}"; do
        status=0
        wait "${pids[$i]}" || status=$?
        echo "-- ${names[$i]}"
        if [ "$status" -ne 0 ]; then
            cat "$SNAPMOTH_BUILD/fuzz/${names[$i]}.log"
            failed=1
        else
            tail -n 2 "$SNAPMOTH_BUILD/fuzz/${names[$i]}.log"
        fi
    done
    [ "$failed" -eq 0 ]
    stage_done
fi

stage "Win32 and end-to-end tests under Wine"
# A file's tests stay together, in their order, on one worker: some share a module's session
# (test_run_script.py one run of scripts/run.sh, in the order a user goes).
workers=$jobs
/usr/bin/python3 -m pytest -q -p no:cacheprovider -n "$workers" --dist loadfile \
    tests/tree tests/win tests/fuzz tests/e2e "$@"
stage_done
