#!/usr/bin/env bash
# Checks that every file includes what it uses, as the default build (no batches) needs: every
# source file of every target is checked on its own, and every header of the program's libraries
# once (as the first include of its own source, or as the only include of a file of its own), with
# the targets' flags and warnings as errors.
# Each target's sources are also checked as one unit, as the batched build needs: a file-scope name
# defined twice in a target fails whichever batches the two files fall into.
# The check is syntax and types only (-fsyntax-only): nothing is generated, optimised, written or
# linked, so it costs a small part of a build. Each file's result is kept as a stamp with the
# headers it read, so a second run in the same folder checks only what changed, and the compiler
# cache keeps the checks too, so a fresh clone checks only what differs from what was checked.
# With --batched (the test command, whose passes compile in batches), a source is checked alone
# only when a batch compiles it after another file in both the main pass and the sanitizer pass
# (whose batches are shifted): the builds compile the first file of each batch, and every file of a
# target that is not batched, alone already; and a target's unit begins with one of those others,
# which it thereby compiles alone.
#   check-includes.sh [--batched] [build folder]   (default build/includes)
# Prints the compiler's errors and exits non-zero when a file does not compile alone.
set -euo pipefail
cd "$(dirname "$0")/.."
batched=false
if [ "${1:-}" = --batched ]; then
  batched=true
  shift
fi
dir=${1:-build/includes}
jobs=${JOBS:-$(nproc)}

# The configuration only gives the compile commands; no target of it is built.
cmake -S . -B "$dir" -G Ninja -DVELTRO_WERROR=ON -DVELTRO_UNITY_BUILD=OFF -DVELTRO_HEADER_CHECK=ON -DVELTRO_UNITY_CHECK=ON \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
  -DCMAKE_C_FLAGS_DEBUG=-O0 >/dev/null
check="$dir/syntax"
mkdir -p "$check"
# One ninja edge per compile command: its object output becomes a stamp, its "-c file" a syntax
# check that also writes the headers it read (for the next run). Moc's generated sources are left
# out: they are not ours.
only_after=""
$batched && only_after=$dir/batched-after-another.txt
jq -r --arg generated "$(cd "$dir" && pwd)/" --rawfile after "${only_after:-/dev/null}" --argjson batched "$batched" '
  def esc: gsub("\\$"; "$$");
  ($after | split("\n") | map({(.): true}) | add // {}) as $after_another
  | [.[] | select(.file | test("_autogen/") | not)
    | select(($batched | not) or (.file | startswith($generated)) or $after_another[.file])]
  # The longest first (a target as one unit, then tests, sources, headers alone), so that the
  # last of them do not run on alone while the other cores have nothing left.
  | sort_by(if (.file | endswith("/whole.cpp")) then 0 elif (.file | test("_headers/")) then 3
            elif (.file | startswith($generated) | not) and (.file | test("/tests/")) then 1 else 2 end)
  | .[] | (.command | capture("^(?<head>.*) -o (?<out>[^ ]+) -c (?<src>[^ ]+)$")) as $c
  | "build \($c.out | gsub(":"; "$:")).ok: check \($c.src | gsub(":"; "$:") | gsub(" "; "$ "))\n  cmd = \($c.head | esc) -fsyntax-only -MD -MF \($c.out).ok.d -MT \($c.out).ok \($c.src)"
' "$dir/compile_commands.json" >"$check/edges.ninja"
count=$(grep -c '^build ' "$check/edges.ninja" || true)
[ "$count" -gt 0 ] || { echo "$0: no compile commands in $dir" >&2; exit 1; }
launcher=""
if command -v ccache >/dev/null; then
  launcher="env CCACHE_BASEDIR=$(pwd) CCACHE_NOHASHDIR=true CCACHE_DEPEND=true ccache "
fi
# Run from the build folder with relative outputs, so that the commands, and the compiler cache's
# key, are the same in every clone.
cat >"$check/build.ninja" <<EOF
ninja_required_version = 1.10
builddir = syntax
rule check
  command = $launcher\$cmd && touch \$out
  depfile = \$out.d
  deps = gcc
  description = \$in
include syntax/edges.ninja
EOF
echo "checking ${count} files alone (syntax only)"
ninja -C "$dir" -f syntax/build.ninja -j "$jobs" -k 0 >"$dir/check-includes.log" 2>&1 || {
  # The failed commands' output only, not the progress lines.
  grep -v '^\[[0-9]*/[0-9]*\] ' "$dir/check-includes.log" >&2
  echo "FAILED: some files do not compile alone: each must include what it uses" >&2
  exit 1
}
echo "every file compiles alone"
