#!/usr/bin/env bash
# Configuring fails when the view core links a Qt target, directly or through a dependency, and
# passes when it links none.
set -uo pipefail
cmake=${1:-cmake}
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

configure() {  # expected exit (0 pass, non-zero fail), description, core's link libraries
  local want=$1 what=$2 deps=$3 rc
  rm -rf "$work/src" "$work/build"; mkdir -p "$work/src"
  cat >"$work/src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(QtFreeCore NONE)
include("$repo/cmake/VeltroTargets.cmake")
add_library(Qt6::Widgets INTERFACE IMPORTED)
add_library(middle INTERFACE)
target_link_libraries(middle INTERFACE Qt6::Widgets)
add_library(plain INTERFACE)
add_library(core INTERFACE)
target_link_libraries(core INTERFACE $deps)
veltro_forbid_qt(core)
CMAKE
  "$cmake" -S "$work/src" -B "$work/build" >"$work/out" 2>&1; rc=$?
  if { [ "$want" -eq 0 ] && [ "$rc" -ne 0 ]; } || { [ "$want" -ne 0 ] && [ "$rc" -eq 0 ]; }; then
    echo "FAIL: $what: exit $rc"; cat "$work/out"; failed=1
  elif [ "$want" -ne 0 ] && ! grep -q "must not link Qt" "$work/out"; then
    echo "FAIL: $what: no reason given"; cat "$work/out"; failed=1
  else
    echo "ok: $what"
  fi
}

configure 0 "no Qt" "plain"
configure 1 "Qt linked directly" "plain Qt6::Widgets"
configure 1 "Qt through a dependency" "middle"
exit $failed
