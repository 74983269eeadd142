#!/usr/bin/env bash
# The LV2 bundle's description files against the LV2 specification (lv2_validate, package lv2-dev):
#   lv2-validate.sh BUNDLE
# Any error or warning fails.
set -euo pipefail
if ! command -v lv2_validate >/dev/null; then
  echo "SKIP: lv2_validate is missing (bash tools/install-deps.sh)"
  exit 77
fi
status=0
report=$(timeout 60 lv2_validate "$1"/*.ttl 2>&1) || status=$?
echo "$report"
if [[ $status -ne 0 ]] || grep -Eq "^(error|warning)" <<<"$report" || ! grep -q "Found 0 errors" <<<"$report"; then
  echo "FAIL: lv2_validate finds fault with $1"
  exit 1
fi
echo "PASS"
