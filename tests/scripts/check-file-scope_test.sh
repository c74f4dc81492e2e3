#!/usr/bin/env bash
# The file-scope check fails, naming the line, on a using-directive of one of our namespaces that
# would reach the files batched after it, and lets the allowed ones and function-scope ones pass.
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
check="$repo/scripts/check-file-scope.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# file, line, expected exit
cases=(
  "src/Views/V.cpp|using namespace veltro;|0"
  "src/Views/V.cpp|using namespace std::chrono_literals;|0"
  "tests/Views/T.cpp|using namespace veltro::testing;|0"
  "src/Views/V.cpp|    using namespace measurestep;|0"
  "src/Views/V.cpp|using namespace measurestep;|1"
  "src/Profiles/P.cpp|using namespace veltro::profilefiles;|1"
  "bench/B.cpp|using namespace veltro::preview;|1"
  "src/Views/V.hpp|using namespace veltro;|1"
  "src/Views/V.hpp|using namespace std::chrono_literals;|0"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file line want <<<"$c"
  rm -rf "$work/tree"; mkdir -p "$work/tree/$(dirname "$file")"
  printf '%s\n' "$line" >"$work/tree/$file"
  out=$("$check" "$work/tree" 2>&1); rc=$?
  if [ "$rc" -ne "$want" ]; then
    echo "FAIL: '$line' in $file: exit $rc, expected $want"; echo "$out"; failed=1
  elif [ "$want" -ne 0 ] && ! grep -qF "$file:1:" <<<"$out"; then
    echo "FAIL: '$line' in $file: the line is not named"; echo "$out"; failed=1
  else
    echo "ok: '$line' in $file"
  fi
done
exit $failed
