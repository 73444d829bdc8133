#!/usr/bin/env bash
# Exports the program's icon, drawn once in packaging/icons/sigilloro.svg, to
# the hicolor PNG sizes that are committed beside it (needs librsvg2-bin):
#   scripts/export-icons.sh
set -euo pipefail
cd "$(dirname "$0")/../packaging/icons"
for size in 16 32 48 64 128 256; do
  mkdir -p "hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" sigilloro.svg -o "hicolor/${size}x${size}/apps/sigilloro.png"
done
