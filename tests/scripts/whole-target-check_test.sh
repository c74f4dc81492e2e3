#!/usr/bin/env bash
# A file-scope name defined in two files of one target builds when the two land in different
# batches, and fails the build once the target is also checked as one unit, with or without batches;
# a target of one batch fails on its batch alone, and so do batches shifted half a batch that take
# the two together. The files that a batch compiles after another, in the plain batches and in the
# shifted ones, are listed for the includes check.
set -uo pipefail
cmake=${1:-cmake}
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

mkdir -p "$work/src"
cat >"$work/src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(WholeTarget CXX)
option(VELTRO_UNITY_BUILD "" ON)
option(VELTRO_UNITY_CHECK "" OFF)
option(ONE_BATCH "" OFF)
include("$repo/cmake/VeltroTargets.cmake")
if(ONE_BATCH)
  add_library(sample STATIC a1.cpp a2.cpp a3.cpp a4.cpp a5.cpp a6.cpp a7.cpp b.cpp)
else()
  add_library(sample STATIC a1.cpp a2.cpp a3.cpp a4.cpp a5.cpp a6.cpp a7.cpp a8.cpp b.cpp)
endif()
veltro_batch_sources(sample)
CMAKE
for i in 1 2 3 4 5 6 7 8; do echo "int f$i() { return $i; }" >"$work/src/a$i.cpp"; done
# The ninth file starts the second batch; its helper's name is a1.cpp's too.
echo 'namespace { int twice(int x) { return 2 * x; } } int g() { return twice(2); }' >"$work/src/b.cpp"
echo 'namespace { int twice(int x) { return x + x; } } int f1() { return twice(1); }' >"$work/src/a1.cpp"

build() {  # expected exit (0 pass, 1 fail), description, cmake options...
  local want=$1 what=$2 rc
  shift 2
  rm -rf "$work/build"
  { "$cmake" -S "$work/src" -B "$work/build" -G Ninja "$@" && "$cmake" --build "$work/build"; } \
    >"$work/out" 2>&1; rc=$?
  if { [ "$want" -eq 0 ] && [ "$rc" -ne 0 ]; } || { [ "$want" -ne 0 ] && [ "$rc" -eq 0 ]; }; then
    echo "FAIL: $what: exit $rc"; cat "$work/out"; failed=1
  elif [ "$want" -ne 0 ] && ! grep -q "redefinition of .*twice" "$work/out"; then
    echo "FAIL: $what: the clash is not named"; cat "$work/out"; failed=1
  else
    echo "ok: $what"
  fi
}

build 0 "batches of eight keep the two apart" -DVELTRO_UNITY_CHECK=OFF
build 1 "the whole-target check finds the clash" -DVELTRO_UNITY_CHECK=ON
build 1 "the whole-target check finds it without batches too (as the includes check runs it)" \
  -DVELTRO_UNITY_BUILD=OFF -DVELTRO_UNITY_CHECK=ON
build 1 "eight files in one batch clash there" -DVELTRO_UNITY_CHECK=ON -DONE_BATCH=ON
build 1 "batches shifted half a batch take the two together" -DVELTRO_UNITY_CHECK=OFF -DVELTRO_BATCH_SHIFTED=ON

# The includes check compiles alone only the files that a batch compiles after another, in both
# orders: plain batches begin with a1.cpp and b.cpp (the ninth), shifted ones (a5 ... a8, b, a1 ...
# a4) with a5.cpp and a4.cpp. The first of the others, a2.cpp, opens the whole-target unit, which
# compiles it with nothing before it: it is not listed.
"$cmake" -S "$work/src" -B "$work/list" -G Ninja -DVELTRO_UNITY_BUILD=OFF -DVELTRO_UNITY_CHECK=ON >"$work/out" 2>&1
listed=$(sed "s|^$work/src/||" "$work/list/batched-after-another.txt" | tr '\n' ' ')
if [ "$listed" = "a3.cpp a6.cpp a7.cpp a8.cpp " ]; then
  echo "ok: the files compiled after another of their batch are listed"
else
  echo "FAIL: files compiled after another: '$listed'"; cat "$work/out"; failed=1
fi
opening=$(head -n 1 "$work/list/sample_batches/whole.cpp" 2>/dev/null)
if [ "$opening" = '#include "../../src/a2.cpp"' ]; then
  echo "ok: the whole-target unit opens with a file left to check alone"
else
  echo "FAIL: the whole-target unit opens with '$opening'"; failed=1
fi
exit $failed
