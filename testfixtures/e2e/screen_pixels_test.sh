#!/usr/bin/env bash
# e2e_screen_pixels against ImageMagick's import: a picture of many colours shown by display,
# the same rectangles read by both, line for line alike (import's colour names aside). A
# rectangle off the screen and a malformed one fail with nothing printed. Runs under
# cmake/gui-test-run.sh.
#   screen_pixels_test.sh PATH_TO_e2e_screen_pixels
set -euo pipefail
pixels=$1
work=$(mktemp -d)
display_pid=
cleanup() {
  [ -z "$display_pid" ] || kill "$display_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A gradient with a box of the connected blue and a grey frame, at 800,700 of the screen.
convert -size 300x200 gradient:'#ff0000-#0040c0' -fill '#006CD9' -draw 'rectangle 20,20 120,80' \
  -bordercolor '#dedede' -border 3 "$work/picture.png"
display -geometry +800+700 "$work/picture.png" &
display_pid=$!
import_pixels() { import -window root -crop "$1" -depth 8 txt:- | sed -n 's/^\([0-9]*,[0-9]*: ([0-9,]*)  #[0-9A-F]\{6\}\).*/\1/p'; }
deadline=$((SECONDS + 60))
until [ "$(import_pixels 1x1+850+750)" = "0,0: (0,108,217)  #006CD9" ]; do
  [ $SECONDS -lt $deadline ] || { echo "screen_pixels_test: the picture never showed"; exit 1; }
  kill -0 "$display_pid" || { echo "screen_pixels_test: display ended"; exit 1; }
  sleep 0.2
done

failed=0
for rectangle in 140x60+790+690 1x220+900+690 1x1+850+750 306x206+800+700; do
  import_pixels "$rectangle" > "$work/import.txt"
  "$pixels" "$rectangle" > "$work/pixels.txt"
  colours=$(sed 's/.*: //' "$work/import.txt" | sort -u | wc -l)
  if cmp -s "$work/import.txt" "$work/pixels.txt" && [ -s "$work/pixels.txt" ]; then
    echo "screen_pixels_test: $rectangle alike ($(wc -l < "$work/pixels.txt") pixels, $colours colours)"
  else
    echo "screen_pixels_test: $rectangle differs from import:"
    diff "$work/import.txt" "$work/pixels.txt" | head -20 || true
    failed=1
  fi
done
# The picture's colours are many, so the comparison above compared more than one colour.
[ "$(sed 's/.*: //' "$work/pixels.txt" | sort -u | wc -l)" -gt 50 ] ||
  { echo "screen_pixels_test: the whole picture shows too few colours"; failed=1; }

for bad in 10x10+1915+1075 10x10 0x5+1+1 5x5+1+1junk; do
  rc=0
  "$pixels" "$bad" > "$work/bad.txt" 2> "$work/bad.err" || rc=$?
  if [ "$rc" = 0 ] || [ -s "$work/bad.txt" ] || [ ! -s "$work/bad.err" ]; then
    echo "screen_pixels_test: $bad gave exit $rc, $(wc -c < "$work/bad.txt") bytes out, no message or output"
    failed=1
  fi
done
exit $failed
