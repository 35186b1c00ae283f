#!/usr/bin/env bash
# Builds both trees under build/ (or $SNAPMOTH_BUILD):
#   native/ the portable core and its unit tests, with AddressSanitizer and UBSan;
#   win/    Snapmoth.exe, the codec DLL (win/codec/; the 64-bit one in win/codec64/codec/), the
#           installer, the Win32 tests and the test support programs;
#   fuzz/   the libFuzzer targets, with clang.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SNAPMOTH_BUILD:-build}
jobs=${SNAPMOTH_JOBS:-$(nproc)}

cmake -S . -B "$build/native" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build/native" -j "$jobs"

# The toolchain is fixed when the tree is first configured.
toolchain=()
[ -f "$build/win/CMakeCache.txt" ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake)
cmake -S . -B "$build/win" -G Ninja -DCMAKE_BUILD_TYPE=Release "${toolchain[@]}" >/dev/null
cmake --build "$build/win" -j "$jobs"

if [ -d tests/fuzz ] && [ -f tests/fuzz/CMakeLists.txt ]; then
    cmake -S . -B "$build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
          -DSNAPMOTH_SANITIZE=OFF -DSNAPMOTH_FUZZ=ON >/dev/null
    cmake --build "$build/fuzz" -j "$jobs"
fi
