#!/usr/bin/env bash
# The batch run beside its peers, in one run, on 24 twelve-megapixel photographs:
#   ours   sigilloro-cli batch -j 2: keep size, both watermarks, ".jpg" output
#   magick ImageMagick's convert doing the same marking per file (picture in the
#          top-right corner keyed on white, text in the centre, quality 100)
#   floor  djpeg | cjpeg -quality 100 per file: decoding plus encoding alone
# Every side gets both cores: the others run two files at a time.
# Needs imagemagick and libjpeg-turbo-progs (Debian), which the build does not.
#   bench/batch_bench.sh [BUILD_DIR]
set -euo pipefail

build=${1:-build}
cli=$(realpath "$build/src/sigilloro-cli")
# The ImageMagick binary itself, not a wrapper earlier in PATH.
magick=/usr/bin/convert
[ -x "$magick" ] || magick=$(command -v convert)
for tool in "$cli" "$magick" djpeg cjpeg; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d /tmp/sg-batch-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/photos" "$work/ours" "$work/magick" "$work/floor" "$work/config"
export XDG_CONFIG_HOME=$work/config  # a first start: both watermarks on

# Photograph-like content: a plasma field with fine noise, each file its own hue.
echo "making 24 photographs of 4000 x 3000..."
"$magick" -size 1000x750 -seed 7 plasma:fractal -resize 4000x3000! \
  -attenuate 0.4 +noise Gaussian "$work/base.ppm"
seq 0 23 | xargs -P 2 -I{} sh -c \
  "'$magick' '$work/base.ppm' -modulate 100,100,\$((100 + {} * 8)) -quality 92 \
   '$work/photos/photo{}.jpg'"
# The peers' watermark: red artwork on white, 118 x 118, as the built-in one.
"$magick" -size 118x118 xc:white -fill red -draw "circle 59,59 59,10" \
  -fill white -draw "circle 59,59 59,30" "$work/mark.png"

# Wall seconds and processor seconds (user + system, children included) of
# one side. On a shared machine the processor seconds are the steadier
# figure: wall time there depends on what else runs.
TIMEFORMAT='%R %U %S'
measure() {  # measure NAME COMMAND...
  local times
  times=$( { time "${@:2}" >/dev/null 2>&1; } 2>&1 | tail -1)
  read -r wall user sys <<<"$times"
  printf -v "wall_$1" '%s' "$wall"
  printf -v "cpu_$1" '%s' "$(echo "$user + $sys" | bc)"
}

ours_side() {
  "$cli" batch -j 2 -f jpg --set Water/image=1 --set Water/word=1 --set output/cut=0 \
    -o "$work/ours" "$work/photos"
}
font=$(fc-match -f '%{file}' 'AR PL UMing CN' 2>/dev/null || true)
magick_side() {
  ls "$work/photos" | xargs -P 2 -I{} "$magick" "$work/photos/{}" \
    \( "$work/mark.png" -transparent white \) -gravity NorthEast -composite \
    ${font:+-font "$font"} -pointsize 10 -fill black -gravity Center -annotate +0+0 "版权所有:Orlinde" \
    -quality 100 "$work/magick/{}"
}
floor_side() {
  ls "$work/photos" | xargs -P 2 -I{} sh -c "djpeg '$work/photos/{}' | cjpeg -quality 100 > '$work/floor/{}'"
}

echo "ours: sigilloro-cli batch -j 2"
measure ours ours_side
echo "ImageMagick convert, two at a time"
measure magick magick_side
echo "floor: djpeg | cjpeg -quality 100, two at a time"
measure floor floor_side

count=$(ls "$work/ours" | wc -l)
[ "$count" -eq 24 ] || { echo "ours wrote $count files, not 24" >&2; exit 1; }
printf '\n%-28s %10s %12s\n' "side" "wall s" "processor s"
printf '%-28s %10.2f %12.2f\n' "ours (-j 2)" "$wall_ours" "$cpu_ours" \
  "ImageMagick convert (x2)" "$wall_magick" "$cpu_magick" \
  "djpeg|cjpeg floor (x2)" "$wall_floor" "$cpu_floor"
ratio() { echo "$1 / $2" | bc -l; }
printf '\n%-22s %8s %12s\n' "ratio" "wall" "processor"
printf '%-22s %8.2f %12.2f   (goal: below 1)\n' "ours / ImageMagick" \
  "$(ratio "$wall_ours" "$wall_magick")" "$(ratio "$cpu_ours" "$cpu_magick")"
printf '%-22s %8.2f %12.2f   (goal: at most 0.95, processor)\n' "ours / floor" \
  "$(ratio "$wall_ours" "$wall_floor")" "$(ratio "$cpu_ours" "$cpu_floor")"
printf 'load average at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
