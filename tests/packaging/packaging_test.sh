#!/usr/bin/env bash
# The installed application as a desktop and a package manager see it:
#   packaging_test.sh SOURCE_DIR BUILD_DIR
# the desktop entry, the AppStream file and the man pages pass their own
# validators, the font substitution resolves every Windows face name to an
# installed face of its style, an install into a staging folder holds every
# file, with both programs answering --version, and the Debian package has the
# same files under /usr and the font and translation packages as dependencies.
set -uo pipefail
src=$1
build=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

desktop-file-validate "$src/packaging/sigilloro.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$build/packaging/sigilloro.metainfo.xml" || fail "AppStream file"
for page in sigilloro sigilloro-cli; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$src/packaging/man/$page.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man page $page: $warnings"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cat >"$scratch/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include>/etc/fonts/fonts.conf</include>
  <include>$src/packaging/65-sigilloro-cjk.conf</include>
  <cachedir>$scratch/fc-cache</cachedir>
</fontconfig>
CONF
while read -r name face; do
  got=$(FONTCONFIG_FILE="$scratch/fonts.conf" fc-match -f '%{family[0]}' "$name")
  [ "$got" = "$face" ] || fail "font $name resolves to '$got', not '$face'"
done <<'FACES'
宋体 AR PL UMing CN
SimSun AR PL UMing CN
新宋体 AR PL UMing CN
黑体 WenQuanYi Micro Hei
微软雅黑 WenQuanYi Micro Hei
隶书 AR PL UKai CN
FACES

root="$scratch/root"
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null || fail "cmake --install"
for f in bin/sigilloro bin/sigilloro-cli share/applications/sigilloro.desktop \
         share/metainfo/sigilloro.metainfo.xml share/icons/hicolor/scalable/apps/sigilloro.svg \
         share/man/man1/sigilloro.1 share/man/man1/sigilloro-cli.1 \
         share/fontconfig/conf.avail/65-sigilloro-cjk.conf; do
  [ -f "$root/usr/$f" ] || fail "not installed: /usr/$f"
done
for size in 16 32 48 64 128 256; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/sigilloro.png"
  file "$icon" | grep -q "PNG image data, $size x $size," || fail "icon ${size}x$size: $(file "$icon")"
done
link=$(readlink "$root/etc/fonts/conf.d/65-sigilloro-cjk.conf")
[ "$link" = /usr/share/fontconfig/conf.avail/65-sigilloro-cjk.conf ] || fail "font link points to '$link'"
for program in sigilloro sigilloro-cli; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$program" --version)
  status=$?
  [ $status -eq 0 ] && [[ "$out" =~ ^$program\ [0-9]+\.[0-9]+$ ]] || fail "$program --version: $status '$out'"
done

# The Debian package: everything under /usr, the font link in /etc, and the
# library, font and translation packages as dependencies.
if cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1; then
  deb=$(ls "$scratch"/package/sigilloro_*.deb)
  listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for f in ./usr/bin/sigilloro ./usr/bin/sigilloro-cli ./usr/share/applications/sigilloro.desktop \
           ./usr/share/metainfo/sigilloro.metainfo.xml ./usr/share/man/man1/sigilloro-cli.1 \
           ./etc/fonts/conf.d/65-sigilloro-cjk.conf; do
    grep -qx -- "$f" <<<"$listing" || fail "package lacks $f"
  done
  depends=$(dpkg-deb -f "$deb" Depends)
  for p in libqt6widgets6 libjpeg62-turbo fonts-arphic-uming fonts-arphic-ukai fonts-wqy-microhei qt6-translations-l10n; do
    [[ "$depends" == *"$p"* ]] || fail "package does not depend on $p: $depends"
  done
else
  fail "cpack: $(tail -5 "$scratch/cpack.log")"
fi

if [ $failures -eq 0 ]; then echo "packaging: all checks passed"; fi
exit $((failures > 0))
