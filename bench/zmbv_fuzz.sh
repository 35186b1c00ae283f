#!/usr/bin/env bash
# A longer run of the ZMBV decoder's fuzz target than the test command's few seconds: starts from
# the seeds in tests/fuzz/corpus/fuzz_zmbv and keeps what it finds in a corpus of its own under
# the build tree, so that runs build on each other. A crash stops it and leaves its input
# (crash-*) beside the jobs' logs (fuzz-*.log) in build/fuzz/zmbv-long/.
#   bench/zmbv_fuzz.sh [seconds, default 1800] [parallel jobs, default 4]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SNAPMOTH_BUILD:-build}
seconds=${1:-1800}
jobs=${2:-4}

cmake -S . -B "$build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DSNAPMOTH_SANITIZE=OFF -DSNAPMOTH_FUZZ=ON >/dev/null
cmake --build "$build/fuzz" --target fuzz_zmbv -j 8 >/dev/null
build=$(realpath "$build")
corpus="$build/fuzz/corpus/fuzz_zmbv-long"
seeds=$PWD/tests/fuzz/corpus/fuzz_zmbv
mkdir -p "$corpus" "$build/fuzz/zmbv-long"
cd "$build/fuzz/zmbv-long"
"$build/fuzz/tests/fuzz/fuzz_zmbv" -max_total_time="$seconds" -rss_limit_mb=2048 -jobs="$jobs" -workers="$jobs" \
    -print_final_stats=1 "$corpus" "$seeds" 2>&1 | grep -E "stat::|Done|ERROR|SUMMARY|crash" || true
echo "corpus: $(ls "$corpus" | wc -l) inputs in $corpus"
ls crash-* 2>/dev/null && exit 1
exit 0
