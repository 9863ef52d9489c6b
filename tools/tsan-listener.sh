#!/usr/bin/env bash
# Builds the event daemon, its OS layer and the CIM library with
# ThreadSanitizer in build/tsan, and runs the osal, cim and listener suites
# under it. Fails on any report: of the test programs and of every daemon
# they start, whose standard streams are closed, so every process writes its
# reports to files of its own that are read afterwards. Extra arguments go to
# ctest. JOBS sets the parallelism of the build and the run (default 4).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/tsan
jobs=${JOBS:-4}

# Left out of the run, each for what ThreadSanitizer's own cost does to it,
# not for anything it reports:
excluded=(
  # The daemon's memory goes past this test's bounds (a peak of 256 MiB,
  # 128 MiB after the crowd), made for a build without ThreadSanitizer, whose
  # shadow memory and history add to every page: 332 MiB and 174 MiB under it.
  'ProgramEndToEndTest\.ACrowdSendingLargeBodiesLeavesTheDaemonsMemoryBoundedAndTheBrokerServed'
)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVYN_TSAN=ON -DVYN_SANITIZE=OFF -DVYN_BUILD_TESTS=ON \
  > /dev/null
cmake --build "$build" --parallel "$jobs" --target test_osal test_cim test_listener

reports=$(mktemp -d "${TMPDIR:-/tmp}/tsan-listener.XXXXXX")
trap 'rm -rf "$reports"' EXIT

export TZ=UTC
export TSAN_OPTIONS="log_path=$reports/report second_deadlock_stack=1 halt_on_error=0 ${TSAN_OPTIONS:-}"
exclude=$(IFS='|'; echo "${excluded[*]}")
status=0
(cd "$build" && ctest -L '^(osal|cim|listener)$' -E "$exclude" --parallel "$jobs" --timeout 600 \
  --output-on-failure "$@") || status=$?

found=$(find "$reports" -type f | sort)
if [ -n "$found" ]; then
  echo "ThreadSanitizer reported in $(echo "$found" | wc -l) process(es):"
  for report in $found; do
    echo "=== $report"
    cat "$report"
  done
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "the suites failed under ThreadSanitizer (no report written)"
  exit "$status"
fi
echo "no ThreadSanitizer report"
