#!/usr/bin/env bash
# Runs the failure sweep whole against a build: every command line of its
# table, free and then with each driver request, state write step and lock
# hold failing in turn, through vynconf and through the provider, and prints
# the table (command | cause | K | class of the answer). Exits non-zero when
# any answer breaks the oracle, the known ones (tests/sweep/
# known-violations.txt) included; with --new-only, only for those not known.
#
#   tools/failure-sweep.sh BUILD_DIR [--new-only] [--jobs N] [failure_sweep options...]
set -u
if [ $# -lt 1 ] || [ ! -d "$1" ]; then
    echo "usage: $0 BUILD_DIR [--new-only] [--jobs N] [failure_sweep options...]" >&2
    exit 2
fi
build=$1
shift
here=$(cd "$(dirname "$0")/.." && pwd)
sweep=$build/tests/sweep/failure_sweep
if [ ! -x "$sweep" ]; then
    echo "$0: $sweep is not built (cmake --build $build --target failure_sweep)" >&2
    exit 2
fi
strict=--strict
jobs=$(nproc 2>/dev/null || echo 4)
extra=()
while [ $# -gt 0 ]; do
    case $1 in
        --new-only) strict= ;;
        --jobs) jobs=$2; shift ;;
        *) extra+=("$1") ;;
    esac
    shift
done
status=0
for via in vynconf provider; do
    "$sweep" --via "$via" --table --jobs "$jobs" --known "$here/tests/sweep/known-violations.txt" $strict \
        ${extra[@]+"${extra[@]}"} || status=1
done
exit $status
