#!/usr/bin/env bash
# Starts the desktop program; without a display, says so and shows the CLI instead.
set -euo pipefail
build=${1:-build}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: the window needs an X11 or Wayland session."
  echo "The headless tool works here, for example:"
  echo "  $build/src/sigilloro-cli batch -o ./output PICTURE..."
  echo "  $build/src/sigilloro-cli --help"
  if [ -x "$build/src/sigilloro-cli" ]; then
    echo "Marking the built-in sample into ./output:"
    "$build/src/sigilloro-cli" sample -o ./output || true
  fi
  exit 0
fi
exec "$build/src/sigilloro"
