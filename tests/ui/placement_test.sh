#!/usr/bin/env bash
# The start-up step under a real window manager: on a virtual display with
# openbox and a 40-pixel band reserved at the top (as a panel reserves it),
# the whole window frame, title bar included, lies in the work area and fills it.
#   placement_test.sh PROGRAM
# Reads the frame from the X server (xwininfo, xprop), not from the program.
set -uo pipefail
program=$1
if [ -z "${PLACEMENT_DISPLAY_UP:-}" ]; then
  exec env PLACEMENT_DISPLAY_UP=1 xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

scratch=$(mktemp -d)
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null
  [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
cat >"$scratch/rc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins><top>40</top><bottom>0</bottom><left>0</left><right>0</right></margins>
  <desktops><number>1</number></desktops>
</openbox_config>
XML
openbox --config-file "$scratch/rc.xml" >"$scratch/openbox.log" 2>&1 &
wm=$!
# The window manager is up once it announces the work area less its band.
area_y=
for _ in $(seq 300); do
  read -r area_x area_y area_w area_h < <(xprop -root _NET_WORKAREA 2>/dev/null | grep -o '[0-9, ]*$' | tr -d ',')
  [ "${area_y:-}" = 40 ] && break
  sleep 0.1
done
[ "${area_y:-}" = 40 ] || { echo "FAIL: the window manager reserved no band: work area y=${area_y:-none}"; cat "$scratch/openbox.log"; exit 1; }

# A copy of the program in a folder of its own: it makes its output folder beside itself.
mkdir -p "$scratch/prog" "$scratch/runtime" "$scratch/config"
chmod 700 "$scratch/runtime"
cp "$program" "$scratch/prog/sigilloro"
XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/config" HOME="$scratch" QT_QPA_PLATFORM=xcb \
  ASAN_OPTIONS=detect_leaks=0 "$scratch/prog/sigilloro" >"$scratch/program.log" 2>&1 &
app=$!

# The frame of the window from the X server's side: client position and size,
# and the frame extents the window manager announces.
frame() {
  local info id extents
  info=$(xwininfo -name "Sigilloro ver:1.0" 2>/dev/null) || return 1
  id=$(awk '/Window id:/{print $4}' <<<"$info")
  extents=$(xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | grep -o '[0-9, ]*$' | tr -d ',') || return 1
  [ -n "$extents" ] || return 1
  read -r left right top bottom <<<"$extents"
  x=$(awk '/Absolute upper-left X:/{print $4}' <<<"$info")
  y=$(awk '/Absolute upper-left Y:/{print $4}' <<<"$info")
  w=$(awk '/  Width:/{print $2}' <<<"$info")
  h=$(awk '/  Height:/{print $2}' <<<"$info")
  frame_left=$((x - left)); frame_top=$((y - top))
  frame_right=$((x + w + right)); frame_bottom=$((y + h + bottom))
}

placed() {
  frame || return 1
  [ "$frame_top" -ge "$area_y" ] && [ "$frame_left" -ge "$area_x" ] &&
    [ "$frame_bottom" -le $((area_y + area_h)) ] && [ "$frame_right" -le $((area_x + area_w)) ] &&
    [ "$frame_top" -le $((area_y + 2)) ] && [ "$frame_bottom" -ge $((area_y + area_h - 2)) ] &&
    [ $((frame_right - frame_left)) -ge $((area_w - 2)) ]
}

for _ in $(seq 600); do
  placed && break
  kill -0 "$app" 2>/dev/null || { echo "FAIL: the program ended"; cat "$scratch/program.log"; exit 1; }
  sleep 0.1
done
# Still there a moment later: nothing moves it back.
sleep 1
if placed; then
  echo "placement: frame ($frame_left,$frame_top)-($frame_right,$frame_bottom) fills the work area" \
       "($area_x,$area_y ${area_w}x$area_h)"
  exit 0
fi
echo "FAIL: frame ($frame_left,$frame_top)-($frame_right,$frame_bottom)," \
     "work area ($area_x,$area_y ${area_w}x$area_h)"
exit 1
