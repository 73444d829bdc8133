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

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }

echo "ours: sigilloro-cli batch -j 2"
t0=$(now)
"$cli" batch -j 2 -f jpg --set Water/image=1 --set Water/word=1 --set output/cut=0 \
  -o "$work/ours" "$work/photos" >/dev/null
t1=$(now)
ours=$(elapsed "$t0" "$t1")

echo "ImageMagick convert, two at a time"
font=$(fc-match -f '%{file}' 'AR PL UMing CN' 2>/dev/null || true)
t0=$(now)
ls "$work/photos" | xargs -P 2 -I{} "$magick" "$work/photos/{}" \
  \( "$work/mark.png" -transparent white \) -gravity NorthEast -composite \
  ${font:+-font "$font"} -pointsize 10 -fill black -gravity Center -annotate +0+0 "版权所有:Orlinde" \
  -quality 100 "$work/magick/{}"
t1=$(now)
magick_time=$(elapsed "$t0" "$t1")

echo "floor: djpeg | cjpeg -quality 100, two at a time"
t0=$(now)
ls "$work/photos" | xargs -P 2 -I{} sh -c "djpeg '$work/photos/{}' | cjpeg -quality 100 > '$work/floor/{}'"
t1=$(now)
floor=$(elapsed "$t0" "$t1")

count=$(ls "$work/ours" | wc -l)
[ "$count" -eq 24 ] || { echo "ours wrote $count files, not 24" >&2; exit 1; }
printf '\n%-28s %8s\n' "side" "seconds"
printf '%-28s %8.2f\n' "ours (-j 2)" "$ours" "ImageMagick convert (x2)" "$magick_time" "djpeg|cjpeg floor (x2)" "$floor"
printf '\nours / ImageMagick = %.2f   (goal: below 1)\n' "$(echo "$ours / $magick_time" | bc -l)"
printf 'ours / floor       = %.2f   (goal: at most 1.3)\n' "$(echo "$ours / $floor" | bc -l)"
