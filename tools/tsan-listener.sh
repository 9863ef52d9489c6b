#!/usr/bin/env bash
# Builds the event daemon, its OS layer and the CIM library with
# ThreadSanitizer in build/tsan, and runs the osal, cim and listener suites
# under it. Fails on any report: of the test programs and of every daemon
# they start, whose standard streams are closed, so every process writes its
# reports to files of its own that are read afterwards. Extra arguments go to
# ctest. JOBS sets the parallelism of the build and the run (default 4).
#
# ThreadSanitizer slows every step several times over, and a busy machine
# slows it again: the tests allow VYN_TEST_TIME_SCALE (default 10) times
# what they allow an unhindered run for what they time (see
# vyntest::timeScale), and ctest that many times its usual 300 s per test, so
# that the run fails on a report or a real failure, not on the machine's load.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/tsan
jobs=${JOBS:-4}
scale=${VYN_TEST_TIME_SCALE:-10}
if ! [[ $scale =~ ^[1-9][0-9]?$|^100$ ]]; then
  echo "VYN_TEST_TIME_SCALE=$scale: a whole number from 1 to 100 is needed" >&2
  exit 2
fi
timeout=$((300 * scale))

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
export VYN_TEST_TIME_SCALE=$scale
exclude=$(IFS='|'; echo "${excluded[*]}")
run=(ctest -L '^(osal|cim|listener)$' -E "$exclude" --parallel "$jobs" --timeout "$timeout" --output-on-failure "$@")
echo "running in $build with VYN_TEST_TIME_SCALE=$scale: ${run[*]}"
started=$(date +%s)
status=0
(cd "$build" && "${run[@]}") || status=$?
echo "ctest ended with status $status after $(( $(date +%s) - started )) s (load average:$(uptime | sed 's/.*load average://'))"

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
