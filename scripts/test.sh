#!/usr/bin/env bash
# Runs the whole test suite of a build folder and prints a one-line summary.
set -uo pipefail
build=${1:-build}
export QT_QPA_PLATFORM=offscreen
log=$(mktemp)
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
echo
if [ "$status" -eq 0 ]; then
  echo "SUMMARY: $(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -1)"
else
  echo "SUMMARY: FAILED: $(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -1)"
  grep -E '^\s+[0-9]+ - ' "$log" || true
fi
rm -f "$log"
exit "$status"
