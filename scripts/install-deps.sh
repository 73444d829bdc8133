#!/usr/bin/env bash
# Installs the Debian packages Sigilloro needs to build, test and run.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-qpa-plugins
  libgl-dev
  libjpeg62-turbo-dev libpng-dev libtiff-dev libgif-dev libdeflate-dev liblcms2-dev zlib1g-dev
  fonts-arphic-uming fonts-arphic-ukai fonts-wqy-microhei fontconfig qt6-translations-l10n
  ccache xvfb xauth parallel
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  desktop-file-utils appstream man-db file dpkg-dev openbox x11-utils
  libimage-exiftool-perl
  libjpeg-turbo-progs
  libreoffice-draw-nogui
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
