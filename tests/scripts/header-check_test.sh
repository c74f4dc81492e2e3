#!/usr/bin/env bash
# Each header is compiled alone once: as the first include of a source of the target (its own or
# another), or in a file of its own where no source of the target begins with it. Either way a
# header that uses what it does not include fails, and a header that a source includes first gets no
# file of its own.
set -uo pipefail
cmake=${1:-cmake}
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

mkdir -p "$work/src"
cat >"$work/src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(HeaderCheck CXX)
option(VELTRO_UNITY_BUILD "" OFF)
option(VELTRO_HEADER_CHECK "" ON)
include("$repo/cmake/VeltroTargets.cmake")
file(GLOB srcs \${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
file(GLOB headers \${CMAKE_CURRENT_SOURCE_DIR}/*.hpp)
add_library(sample STATIC \${srcs})
veltro_check_headers(sample "\${headers}")
CMAKE

build() {  # expected exit (0 pass, 1 fail), description, text the output must hold, then the files as name=content
  local want=$1 what=$2 text=$3 rc f
  shift 3
  rm -f "$work/src"/*.cpp "$work/src"/*.hpp
  for f in "$@"; do printf '%b\n' "${f#*=}" >"$work/src/${f%%=*}"; done
  rm -rf "$work/build"
  { "$cmake" -S "$work/src" -B "$work/build" -G Ninja && "$cmake" --build "$work/build" -- -k 0; } >"$work/out" 2>&1; rc=$?
  if { [ "$want" -eq 0 ] && [ "$rc" -ne 0 ]; } || { [ "$want" -ne 0 ] && [ "$rc" -eq 0 ]; }; then
    echo "FAIL: $what: exit $rc"; cat "$work/out"; failed=1
  elif [ -n "$text" ] && ! grep -q -- "$text" "$work/out"; then
    echo "FAIL: $what: the output lacks '$text'"; cat "$work/out"; failed=1
  else
    echo "ok: $what"
  fi
}
stubs() { find "$work/build" -path '*sample_headers/*.cpp' -printf '%f\n' | sort | tr '\n' ' '; }

uses='#pragma once\ninline std::size_t width() { return std::string("ab").size(); }'
whole='#pragma once\n#include <string>\ninline std::size_t width() { return std::string("ab").size(); }'
build 1 "a header its source includes first fails there" "a.hpp" "a.hpp=$uses" 'a.cpp=#include "a.hpp"\nint f() { return 1; }'
build 1 "a header its source includes second fails in a file of its own" "a.hpp" \
  "a.hpp=$uses" 'a.cpp=#include <string>\n#include "a.hpp"\nint f() { return 1; }'
build 1 "a header without a source fails in a file of its own" "b.hpp" "b.hpp=$uses" 'a.cpp=int f() { return 1; }'
build 1 "a header another source includes first fails there" "b.hpp" "b.hpp=$uses" \
  'c.cpp=#include "b.hpp"\nint g() { return 2; }'
build 0 "whole headers pass" "" "a.hpp=$whole" 'a.cpp=// a comment first\n\n#include "a.hpp"\nint f() { return 1; }' \
  "b.hpp=$whole" "c.hpp=$whole" 'd.cpp=#include "c.hpp"\nint g() { return 2; }'
[ "$(stubs)" = "b.hpp.cpp " ] || { echo "FAIL: files of their own: $(stubs), expected only b.hpp.cpp"; failed=1; }
exit $failed
