#!/usr/bin/env bash
# Compiles every source of the build once with clang++ in C++17 mode, syntax
# only, and fails when clang rejects one. g++ accepts some C++20 constructs
# silently even with -Wpedantic (a lambda capturing a structured binding), so
# a g++ build alone does not keep the code within the standard it names.
#
#     tools/check-cxx17.sh [build directory]     (default: build/asan)
#
# The sources and their flags come from the build's compile_commands.json.
# The build directory is configured first every time (with the options of
# ./test.sh when it is new), so a source added since its last configuration
# is checked too.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/asan}
clang=${CLANGXX:-clang++}
command -v "$clang" >/dev/null || { echo "check-cxx17: $clang not found (tools/setup-deps.sh installs it)" >&2; exit 2; }

# Warnings are not this check's business (the g++ build has its own), except
# those by which clang accepts a later standard's construct in C++17 mode:
# those are errors here.
cxx17_only="-Wno-everything -Werror=c++20-extensions -Werror=c++20-designator -Werror=c++2b-extensions"

# With every other warning off, a group name this clang does not know would
# be dropped without a word, and the check would pass what it is there to
# stop: it first shows on small sources that it still rejects them.
accepts() { printf '%s\n' "$1" | "$clang" -x c++ -std=c++17 -fsyntax-only $cxx17_only - >/dev/null 2>&1; }
accepts 'struct S { int a; }; int f() { S s{1}; return [](auto v) { return v; }(s.a); }' ||
  { echo "check-cxx17: $clang rejects plain C++17 with the check's flags" >&2; exit 2; }
for later in 'int f() { return []<typename T>(T v) { return v; }(1); }' \
             'struct S { int a; }; int f() { S s{.a = 1}; return s.a; }'; do
  if accepts "$later"; then
    echo "check-cxx17: $clang accepts C++20 in C++17 mode with the check's flags: $later" >&2
    exit 2
  fi
done
if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" >/dev/null
else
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
  CLANG="$clang" CXX17_ONLY="$cxx17_only" xargs -0 -n1 -P "$(nproc)" sh -c \
    'out=$(eval "\"\$CLANG\" $1 -std=c++17 -fsized-deallocation -fsyntax-only $CXX17_ONLY" 2>&1) || { printf "%s\n" "$out" >&2; exit 1; }' sh; then
  echo "check-cxx17: $count sources accepted by $("$clang" --version | head -n1)"
else
  echo "check-cxx17: clang++ rejects sources above in C++17 mode" >&2
  exit 1
fi
