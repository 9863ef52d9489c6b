#!/usr/bin/env bash
# Runs a command and fails when it left the machine's own system directories
# other than it found them. The tests and the simulator resolve every fixed
# host path under a host root of their own (VYN_HOST_ROOT), so a suite run
# must leave /dev, /var/log, /var/lib, /var/lock and /etc exactly as they were.
#
#     tools/check-host-dirs.sh command [argument...]
#     tools/check-host-dirs.sh --list        (the listing alone)
#
# CHECK_HOST_DIRS, a list of directories separated by colons, takes the place
# of the machine's (the check's own test points it at scratch directories).
#
# Each entry is listed with its type, permission bits, owner and, for a
# regular file, its size and modification time, and the MD5 digest of its
# content when it holds at most 64 KiB; a symlink with its target. A file
# rewritten with the same size is seen by its time, or, when the rewrite
# falls within one tick of the file system's clock, by its digest. The times
# of directories are not compared, nor their sizes (a file system may grow a
# directory for an entry and never shrink it), nor the times of other
# entries (a device node's time follows its use).
#
# What it cannot see: an entry made and removed again during the run (only
# the two listings are compared); a file larger than 64 KiB rewritten with
# the same size and its modification time set back; extended attributes and
# access lists; anything outside the listed directories or under the parts
# left out below.
#
# The build directory and the temporary roots under /tmp are outside what is
# listed. What the machine writes on its own meanwhile is left out:
# terminals and shared memory, the system journal and the system logs, login
# records, and the package manager's files.
#
# The exit status is the command's when it failed, else 1 when anything
# changed, else 0.
set -euo pipefail

if [ -n "${CHECK_HOST_DIRS:-}" ]; then
  IFS=: read -r -a dirs <<<"$CHECK_HOST_DIRS"
else
  dirs=(/dev /var/log /var/lib /var/lock /etc)
fi
machine=(
  /dev/pts /dev/shm /dev/mqueue /dev/hugepages
  /var/log/journal /var/log/private /var/log/syslog /var/log/messages /var/log/auth.log
  /var/log/kern.log /var/log/daemon.log /var/log/user.log /var/log/debug
  /var/log/wtmp /var/log/btmp /var/log/lastlog /var/log/faillog
  /var/log/apt /var/log/dpkg.log /var/log/alternatives.log /var/log/unattended-upgrades
  /var/lib/apt /var/lib/dpkg /var/lib/systemd /var/lib/private /var/lib/logrotate /var/lib/dhcp
  /etc/ld.so.cache
)
# Files up to this many bytes are also compared by their content.
digest_limit=65536

# NUL-ended records to lines, a line feed within one written as \n.
one_per_line() {
  LC_ALL=C sed -z 's/\n/\\n/g' | tr '\0' '\n'
}

list() {
  local prune=() p
  for p in "${machine[@]}"; do
    prune+=(-path "$p" -o)
  done
  # -H: /var/lock is usually a link to /run/lock, listed through it. Entries
  # that vanish or cannot be read while listed are no error. The digests are
  # taken in a pass of their own and joined to the entries by path (md5sum -z
  # leaves the names as they are). Both passes end their lines with NUL and
  # write a line feed within a name as \n, so that such a name is one line,
  # never one that reads as another path's entry or digest.
  LC_ALL=C awk -F '\t' '
    FILENAME == ARGV[1] { digest[substr($0, 35)] = substr($0, 1, 32); next }
    $2 ~ /^f / && ($1 in digest) { $0 = $0 " md5:" digest[$1] }
    { print }
  ' <({ find -H "${dirs[@]}" \( "${prune[@]}" -false \) -prune -o \
          -type f -size -$((digest_limit + 1))c -print0 2>/dev/null || true; } |
        { xargs -0 -r md5sum -z -- 2>/dev/null || true; } | one_per_line) \
    <({ find -H "${dirs[@]}" \( "${prune[@]}" -false \) -prune -o \
          \( -type d -printf '%p\td %m %U:%G\0' \) -o \
          \( -type l -printf '%p\tl %m %U:%G -> %l\0' \) -o \
          \( -type f -printf '%p\tf %m %U:%G %s %T@\0' \) -o \
          -printf '%p\t%y %m %U:%G\0' 2>/dev/null || true; } | one_per_line) | LC_ALL=C sort
}

if [ "${1:-}" = --list ]; then
  list
  exit 0
fi
[ $# -gt 0 ] || { echo "usage: $0 command [argument...] | --list" >&2; exit 2; }

before=$(list)
status=0
"$@" || status=$?
after=$(list)

changes=$(LC_ALL=C awk -F '\t' '
  NR == FNR { was[$1] = $2; next }
  !($1 in was) { printf "  appeared  %s  (%s)\n", $1, $2; next }
  was[$1] != $2 { printf "  changed   %s  (%s, was %s)\n", $1, $2, was[$1] }
  { delete was[$1] }
  END { for (p in was) printf "  went      %s  (%s)\n", p, was[p] }
' <(printf '%s\n' "$before") <(printf '%s\n' "$after") | LC_ALL=C sort -k2)

if [ -n "$changes" ]; then
  echo "check-host-dirs: the run changed the machine's own directories:" >&2
  printf '%s\n' "$changes" >&2
  [ "$status" -ne 0 ] || status=1
else
  echo "check-host-dirs: ${dirs[*]} as they were before the run"
fi
exit "$status"
