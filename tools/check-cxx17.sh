#!/usr/bin/env bash
# Compiles every source of the build once with clang++ in C++17 mode, syntax
# only, and fails when clang rejects one. g++ accepts some C++20 constructs
# silently even with -Wpedantic (a lambda capturing a structured binding), so
# a g++ build alone does not keep the code within the standard it names.
#
#     tools/check-cxx17.sh [build directory]     (default: build/asan)
#
# The sources and their flags come from the build's compile_commands.json;
# the build directory is configured first when it has none.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/asan}
clang=${CLANGXX:-clang++}
command -v "$clang" >/dev/null || { echo "check-cxx17: $clang not found (tools/setup-deps.sh installs it)" >&2; exit 2; }
if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVYN_SANITIZE=ON -DVYN_BUILD_TESTS=ON >/dev/null
fi
[ -f "$build/compile_commands.json" ] || { echo "check-cxx17: no $build/compile_commands.json" >&2; exit 2; }

# CMake writes each entry's command on one line, shell-quoted. The compiler
# becomes clang++, the object output goes, and flags clang does not know are
# dropped; the command then runs from the entry's directory.
commands=$(sed -n 's/^ *"command": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
  sed -e 's/\\"/"/g' -e 's/\\\\/\\/g' \
      -e 's/^[^ ]* //' \
      -e 's/ -o [^ ]*//' -e 's/ -c / /' \
      -e 's/ -fcheck-new\b//g')
directory=$(sed -n 's/^ *"directory": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" | sort -u)
[ "$(printf '%s\n' "$directory" | wc -l)" -eq 1 ] || { echo "check-cxx17: entries of several directories" >&2; exit 2; }
[ -n "$commands" ] || { echo "check-cxx17: no sources in $build/compile_commands.json" >&2; exit 2; }

cd "$directory"
count=$(printf '%s\n' "$commands" | wc -l)
# One clang per source, as many at once as there are processors; a rejected
# source prints clang's errors in one piece.
if printf '%s\n' "$commands" | tr '\n' '\0' |
  CLANG="$clang" xargs -0 -n1 -P "$(nproc)" sh -c \
    'out=$(eval "\"\$CLANG\" $1 -std=c++17 -fsized-deallocation -fsyntax-only -w" 2>&1) || { printf "%s\n" "$out" >&2; exit 1; }' sh; then
  echo "check-cxx17: $count sources accepted by $("$clang" --version | head -n1)"
else
  echo "check-cxx17: clang++ rejects sources above in C++17 mode" >&2
  exit 1
fi
