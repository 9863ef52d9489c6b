#!/usr/bin/env bash
# The host-directory check, pointed at two scratch directories: it passes a
# command that leaves them alone and fails each one that changes a file,
# however quietly.
#
#     check-host-dirs-test.sh path/to/check-host-dirs.sh
set -uo pipefail

check=${1:?usage: $0 path/to/check-host-dirs.sh}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/check-host-dirs-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0

# Fresh directories for each case: a small file and one above the digest
# limit, both with an old modification time, so that a rewrite's own time
# differs whatever the clock's tick.
fresh() {
  rm -rf "$scratch/etc" "$scratch/log"
  mkdir -p "$scratch/etc" "$scratch/log"
  printf 'enabled=yes\n' >"$scratch/etc/small.conf"
  head -c 70000 /dev/zero | tr '\0' 'a' >"$scratch/log/large.log"
  touch -d '2001-02-03 04:05:06' "$scratch/etc/small.conf" "$scratch/log/large.log"
}

# expect STATUS TEXT COMMAND...: the check over the scratch directories exits
# with STATUS and, unless TEXT is empty, says TEXT. `prepare`, when set, names
# a step that adds to the fresh directories before the check.
expect() {
  local want=$1 text=$2 got
  shift 2
  fresh
  ${prepare:-true}
  got=$(CHECK_HOST_DIRS="$scratch/etc:$scratch/log" bash "$check" "$@" 2>&1)
  local status=$?
  if [ "$status" -ne "$want" ] || { [ -n "$text" ] && [[ "$got" != *"$text"* ]]; }; then
    echo "FAILED: $* exited $status (expected $want${text:+, saying \"$text\"}):" >&2
    printf '%s\n' "$got" >&2
    failures=$((failures + 1))
  fi
}

small=$scratch/etc/small.conf
large=$scratch/log/large.log

# Nothing changed: read only.
expect 0 "as they were before the run" cat "$small" "$large"
# A same-size rewrite of a small file: its time and its digest differ.
expect 1 "changed   $small" sh -c "printf 'enabled=no!\n' >'$small'"
# The same with its old time put back: the digest alone shows it.
expect 1 "changed   $small" sh -c "printf 'enabled=no!\n' >'$small' && touch -d '2001-02-03 04:05:06' '$small'"
# A same-size rewrite of a file above the digest limit: its time shows it.
expect 1 "changed   $large" sh -c "printf b | dd of='$large' bs=1 seek=100 conv=notrunc status=none"
# A new file and a removed one.
expect 1 "appeared  $scratch/log/new.log" touch "$scratch/log/new.log"
expect 1 "went      $small" rm "$small"
# A file whose path holds a line feed followed by what reads as a digest
# line for another path, in a directory listed after that path's: it is one
# entry that stays as it was, and it lends that path no digest, so the
# rewrite with its old time put back still shows.
forge() {
  local fake="0123456789abcdef0123456789abcdef  $small"
  mkdir -p "$scratch/log/x"$'\n'"${fake%/*}"
  printf 'x\n' >"$scratch/log/x"$'\n'"$fake"
}
prepare=forge expect 0 "as they were before the run" cat "$small"
prepare=forge expect 1 "changed   $small" \
  sh -c "printf 'enabled=no!\n' >'$small' && touch -d '2001-02-03 04:05:06' '$small'"
# A failed command's status is kept, changes or not.
expect 3 "" sh -c 'exit 3'
expect 3 "changed   $small" sh -c "printf 'enabled=no!\n' >'$small'; exit 3"

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed" >&2
  exit 1
fi
echo "check-host-dirs: every case as expected"
