#!/usr/bin/env bash
# Fails when a C++ file of the project differs from what .clang-format makes of it.
#   bash tools/check-format.sh         lists the files that are off (CI)
#   bash tools/check-format.sh --fix   formats them in place
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [[ ${1:-} == --fix ]]; then
  clang-format -i "${files[@]}"
  exit 0
fi
report=$(mktemp)
trap 'rm -f "$report"' EXIT
if ! clang-format --dry-run -Werror "${files[@]}" 2>"$report"; then
  grep -o '^[^:]*:[0-9]*' "$report" | sort -u -t: -k1,1 | sed 's/^/not formatted: /' >&2
  echo "check-format.sh: run 'bash tools/check-format.sh --fix'" >&2
  exit 1
fi
echo "check-format.sh: ${#files[@]} files formatted"
