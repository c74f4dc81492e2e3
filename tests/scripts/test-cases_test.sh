#!/usr/bin/env bash
# ctest lists a test program's cases when it runs and registers them: one case to a test, named
# after the case, or several to a test, in shares as even as they divide, named after the program.
# A share fails when one of its cases fails; a program that was not built fails the pass.
set -uo pipefail
cmake=${1:-cmake}
ctest=$(dirname "$cmake")/ctest
[ -x "$ctest" ] || ctest=ctest
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# A stand-in for a GoogleTest program: its listing, and a run that fails when a case named Bad is
# among those it is given.
mkdir -p "$work/src"
cat >"$work/src/prog" <<'PROG'
#!/usr/bin/env bash
if [ "${1:-}" = --gtest_list_tests ]; then
  printf '%s\n' 'Running main() from gtest_main.cc' 'Alpha.' '  One' '  Two' '  DISABLED_Three' \
    'Values/Beta.  # TypeParam = int' '  Four/0  # GetParam() = 1' '  Four/1  # GetParam() = 2' \
    'DISABLED_Gamma.' '  Five' 'Delta.' '  Six' '  Bad' '  Seven'
  exit 0
fi
echo "ran $*"
case "$*" in *Delta.Bad*) exit 1 ;; esac
PROG
chmod +x "$work/src/prog"
cat >"$work/src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(TestCases NONE)
enable_testing()
file(WRITE \${CMAKE_CURRENT_BINARY_DIR}/prog_tests.cmake "set(exe [==[\${EXE}]==])
set(program prog)
set(per_process \${PER})
set(workdir [==[\${CMAKE_CURRENT_BINARY_DIR}]==])
set(labels [==[unit;fast]==])
set(env [==[A=1;B=2]==])
set(props [==[COST;20]==])
include([==[$repo/cmake/VeltroTestCases.cmake]==])
")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES \${CMAKE_CURRENT_BINARY_DIR}/prog_tests.cmake)
CMAKE

check() {  # description, cases per test, program, expected "name=filter" lines, expected failures
  local what=$1 per=$2 exe=$3 want=$4 want_failed=$5 got got_failed
  rm -rf "$work/build"
  "$cmake" -S "$work/src" -B "$work/build" -DPER="$per" -DEXE="$exe" >"$work/out" 2>&1 || {
    echo "FAIL: $what: configure"; cat "$work/out"; failed=1; return; }
  got=$(cd "$work/build" && "$ctest" --show-only=json-v1 2>>"$work/out" | jq -r \
    '.tests[] | "\(.name)=\((.command // [])[1:] | join(" "))"')
  (cd "$work/build" && "$ctest" >>"$work/out" 2>&1)
  got_failed=$(sed 's/^[0-9]*://' "$work/build/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | tr '\n' ' ')
  if [ "$got" != "$want" ]; then
    echo "FAIL: $what: tests"; echo "got:"; echo "$got"; echo "expected:"; echo "$want"; failed=1
  elif [ "$got_failed" != "$want_failed" ]; then
    echo "FAIL: $what: failed '$got_failed', expected '$want_failed'"; cat "$work/out"; failed=1
  else
    echo "ok: $what"
  fi
}

check "one case to a test, named after it" 1 "$work/src/prog" "$(printf '%s\n' \
  Alpha.One=--gtest_filter=Alpha.One Alpha.Two=--gtest_filter=Alpha.Two \
  Values/Beta.Four/0=--gtest_filter=Values/Beta.Four/0 Values/Beta.Four/1=--gtest_filter=Values/Beta.Four/1 \
  Delta.Six=--gtest_filter=Delta.Six Delta.Bad=--gtest_filter=Delta.Bad Delta.Seven=--gtest_filter=Delta.Seven)" \
  "Delta.Bad "
check "shares as even as they divide, the failing case failing its share" 3 "$work/src/prog" "$(printf '%s\n' \
  prog.1of3=--gtest_filter=Alpha.One:Alpha.Two \
  prog.2of3=--gtest_filter=Values/Beta.Four/0:Values/Beta.Four/1 \
  prog.3of3=--gtest_filter=Delta.Six:Delta.Bad:Delta.Seven)" "prog.3of3 "
# The program's labels, environment and other properties reach each of its tests.
props=$(cd "$work/build" && "$ctest" --show-only=json-v1 | jq -c '[.tests[0].properties[] | {(.name): .value}] | add')
want='{"COST":20,"ENVIRONMENT":["A=1","B=2"],"LABELS":["fast","unit"],"WORKING_DIRECTORY":"'"$work/build"'"}'
[ "$props" = "$want" ] && echo "ok: properties" || { echo "FAIL: properties: $props, expected $want"; failed=1; }
check "one share named after the program" 16 "$work/src/prog" \
  "prog=--gtest_filter=Alpha.One:Alpha.Two:Values/Beta.Four/0:Values/Beta.Four/1:Delta.Six:Delta.Bad:Delta.Seven" "prog "
check "a program not built fails the pass" 16 "$work/src/missing" "prog_NOT_BUILT=" "prog_NOT_BUILT "
labels=$(cd "$work/build" && "$ctest" -N -L fast | tail -1)
[ "$labels" = "Total Tests: 1" ] && echo "ok: a program not built keeps its labels" || { echo "FAIL: a program not built: -L fast gives $labels"; failed=1; }

exit $failed
