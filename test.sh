#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs the whole
# test suite, then the failure sweep in a release build. Extra arguments go to
# the sanitized build's ctest (for example: -L common), and leave the sweep out.
set -euo pipefail
cd "$(dirname "$0")"

tools/setup-deps.sh

build=build/asan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVYN_SANITIZE=ON -DVYN_BUILD_TESTS=ON
cmake --build "$build" --parallel "$(nproc)"

export TZ=UTC
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd "$build" && ctest --output-on-failure --parallel "$(nproc)" --timeout 300 "$@")

# The failure sweep (label sweep) puts a failure at every call of every
# command: tens of thousands of runs, which the sanitizers would make several
# times as long. Its parts run in a release build of their own, when the
# whole suite was asked for.
if [ $# -eq 0 ]; then
    release=build/sweep
    cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYN_BUILD_TESTS=ON
    cmake --build "$release" --parallel "$(nproc)" --target failure_sweep
    (cd "$release" && ctest --output-on-failure --parallel "$(nproc)" -L sweep)
fi
