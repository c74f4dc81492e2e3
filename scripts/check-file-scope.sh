#!/usr/bin/env bash
# Fails on a `using namespace` of one of our namespaces at file or namespace scope (a line that
# starts with it). The build compiles each target's sources in batches, so such a directive reaches
# every file batched after it: names that are unique per file then clash, or a file compiles only
# because of its neighbour. Inside a function it is fine. Allowed everywhere: `veltro` itself and the
# test harness namespaces `veltro::testing` and `veltro::test` (every file of their targets lives in
# or uses them); in headers nothing of ours at all.
# Usage: check-file-scope.sh [source root]   (default: the repository this script belongs to)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

allowed_re='^(veltro|veltro::testing|veltro::test)$'
failures=0
while IFS= read -r hit; do
  [ -n "$hit" ] || continue
  file=${hit%%:*}
  text=${hit#*:*:}
  [[ $text =~ ^using\ namespace\ ([A-Za-z_:0-9]+)\; ]] || continue
  ns=${BASH_REMATCH[1]}
  [[ $ns == std || $ns == std::* ]] && continue
  if [[ $file == *.hpp || $file == *.h ]] || ! [[ $ns =~ $allowed_re ]]; then
    echo "$hit" >&2
    echo "    a using-directive of $ns at file scope reaches the files batched after this one;" \
      "qualify the names ($ns::name) or put the directive inside the function" >&2
    failures=$((failures + 1))
  fi
done < <(grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' '^using namespace ' \
  src tests bench dsp-library 2>/dev/null || true)

if [ "$failures" -gt 0 ]; then
  echo "check-file-scope: $failures file-scope using-directive(s) of our namespaces" >&2
  exit 1
fi
echo "check-file-scope: no file-scope using-directive of our namespaces"
