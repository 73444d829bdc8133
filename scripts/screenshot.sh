#!/usr/bin/env bash
# Pictures the window on a virtual X display (Xvfb) for the README:
#   scripts/screenshot.sh [BUILD] [OUT.png]
# The window is the real one, driven by the window test harness; no desktop needed.
set -euo pipefail
build=${1:-build}
out=${2:-docs/screenshot.png}
cd "$(dirname "$0")/.."
command -v xvfb-run >/dev/null || ./scripts/install-deps.sh
cmake --build "$build" --target ui_tests >/dev/null
mkdir -p "$(dirname "$out")"
out=$(realpath "$out")
xvfb-run -a -s "-screen 0 1280x720x24" \
  env QT_QPA_PLATFORM=xcb SIGILLORO_SCREENSHOT="$out" \
  "$build/tests/ui_tests" --gtest_filter='Screenshot.*' >/dev/null
echo "wrote $out"
