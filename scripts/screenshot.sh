#!/usr/bin/env bash
# Pictures the window on a virtual X display (Xvfb) with a window manager
# (openbox) for the README:
#   scripts/screenshot.sh [BUILD] [OUT.png]
# OUT.png shows the main window after a batch; OUT-options.png beside it the
# same window on its added pages ("更多" and "输出选项"). The window is the
# real one, driven by the window test harness; no desktop needed.
set -euo pipefail
build=${1:-build}
out=${2:-docs/screenshot.png}
cd "$(dirname "$0")/.."
if [ -z "${SCREENSHOT_DISPLAY_UP:-}" ]; then
  command -v xvfb-run >/dev/null && command -v openbox >/dev/null || ./scripts/install-deps.sh
  cmake --build "$build" --target ui_tests >/dev/null
  mkdir -p "$(dirname "$out")"
  exec env SCREENSHOT_DISPLAY_UP=1 xvfb-run -a -s "-screen 0 1280x720x24" "$0" "$build" "$(realpath "$out")"
fi
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null' EXIT
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
QT_QPA_PLATFORM=xcb SIGILLORO_SCREENSHOT="$out" "$build/tests/ui_tests" --gtest_filter='Screenshot.*' >/dev/null
echo "wrote $out and ${out%.png}-options.png"
