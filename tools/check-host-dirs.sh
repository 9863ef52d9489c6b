#!/usr/bin/env bash
# Runs a command and fails when it left the machine's own system directories
# other than it found them. The tests and the simulator resolve every fixed
# host path under a host root of their own (VYN_HOST_ROOT), so a suite run
# must leave /dev, /var/log, /var/lib, /var/lock and /etc exactly as they were.
#
#     tools/check-host-dirs.sh command [argument...]
#     tools/check-host-dirs.sh --list        (the listing alone)
#
# Each entry is listed with its type, permission bits, owner and, for a
# regular file, its size; a symlink with its target. Times are not compared,
# nor the sizes of directories (a file system may grow a directory for an
# entry and never shrink it). The build directory and the temporary roots
# under /tmp are outside what is listed. What the machine writes on its own
# meanwhile is left out: terminals and shared memory, the system journal and
# the system logs, login records, and the package manager's files.
#
# The exit status is the command's when it failed, else 1 when anything
# changed, else 0.
set -euo pipefail

dirs=(/dev /var/log /var/lib /var/lock /etc)
machine=(
  /dev/pts /dev/shm /dev/mqueue /dev/hugepages
  /var/log/journal /var/log/private /var/log/syslog /var/log/messages /var/log/auth.log
  /var/log/kern.log /var/log/daemon.log /var/log/user.log /var/log/debug
  /var/log/wtmp /var/log/btmp /var/log/lastlog /var/log/faillog
  /var/log/apt /var/log/dpkg.log /var/log/alternatives.log /var/log/unattended-upgrades
  /var/lib/apt /var/lib/dpkg /var/lib/systemd /var/lib/private /var/lib/logrotate /var/lib/dhcp
  /etc/ld.so.cache
)

list() {
  local prune=() p
  for p in "${machine[@]}"; do
    prune+=(-path "$p" -o)
  done
  # -H: /var/lock is usually a link to /run/lock, listed through it. Entries
  # that vanish while listed are no error.
  { find -H "${dirs[@]}" \( "${prune[@]}" -false \) -prune -o \
      \( -type d -printf '%p\td %m %U:%G\n' \) -o \
      \( -type l -printf '%p\tl %m %U:%G -> %l\n' \) -o \
      \( -type f -printf '%p\tf %m %U:%G %s\n' \) -o \
      -printf '%p\t%y %m %U:%G\n' 2>/dev/null || true; } | LC_ALL=C sort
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
