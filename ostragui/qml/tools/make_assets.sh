#!/bin/sh
# Makes the QML resources' generated assets from Debian's packages (run from anywhere; the
# results are committed):
#   globe/earth_*.png      cube faces of xplanet-images' earth map (tools/cube_faces.py)
#   globe/flag_pin.png     the pin behind a site's flag
#   images/flags/flag_*.png  iso-flags-svg's country flags at 160x120, flag_nil.png
#   trackers/*.png         the trackers graph's node shapes and tracker glyph
#   images/{PL_banner,prot_log_tutorial_sample_image,social_shared_image,bg4welcome}*.png
#                          the drawn pictures, rendered from images/art/*.svg (tools/svg_to_png.cpp)
#   ../core/resources/images/icon_dialog_*.png  the message boxes' icons, from ../core/resources/art
# Needs ImageMagick, python3, iso-flags-svg, xplanet-images, g++ and Qt 5's Gui headers.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$here/globe" "$here/images/flags" "$here/trackers"

convert /usr/share/xplanet/images/earth.jpg -resize 1024x512! "$tmp/earth.ppm"
python3 "$here/tools/cube_faces.py" "$tmp/earth.ppm" "$tmp" 256
for face in positive_x negative_x positive_y negative_y positive_z negative_z; do
  convert "$tmp/earth_$face.pgm" -strip "$here/globe/earth_$face.png"
done
# The pin's head has a round window where the flag shows through (the flag shader draws the
# flag only where the pin is transparent).
convert -size 64x96 xc:none -fill '#FFFFFF' -draw 'circle 32,32 32,4' \
  -draw 'polygon 14,48 50,48 32,92' \( -size 64x96 xc:none -fill '#FFFFFF' -draw 'circle 32,33 32,17' \) \
  -compose DstOut -composite -strip "$here/globe/flag_pin.png"

convert -size 64x64 xc:none -fill '#FFFFFF' -draw 'circle 32,32 32,2' -strip "$here/trackers/circlenode.png"
convert -size 64x64 xc:none -fill '#FFFFFF' -draw 'roundrectangle 4,4 59,59 10,10' -strip "$here/trackers/blocknode.png"
convert -size 64x64 xc:none -fill '#FFFFFF' -draw 'ellipse 32,36 14,18 0,360' -draw 'circle 32,14 32,8' \
  -stroke '#FFFFFF' -strokewidth 3 -draw 'line 14,24 4,16' -draw 'line 50,24 60,16' -draw 'line 14,40 2,40' \
  -draw 'line 50,40 62,40' -draw 'line 16,54 6,62' -draw 'line 48,54 58,62' -strip "$here/trackers/bug.png"

# The drawn pictures, each from its SVG at its shown size (and twice that for the @2x files).
g++ -std=c++17 -fPIC "$here/tools/svg_to_png.cpp" -o "$tmp/svg_to_png" $(pkg-config --cflags --libs Qt5Gui)
render() { QT_QPA_PLATFORM=offscreen "$tmp/svg_to_png" "$here/images/art/$1.svg" "$here/images/$2.png" "$3" "$4"; }

# The flags, rendered from vectors at their largest drawn size (the globe's pin at a window
# scale of 2), so no scale draws them upscaled; the no-flag grey at the same size.
flags=/usr/share/iso-flags-svg/country-4x3
for code in au be br ca cn cz de dk ee es fi fr gb gr hk hu it jp mx nl no pl pt ro ru se sg si tr us; do
  QT_QPA_PLATFORM=offscreen "$tmp/svg_to_png" "$flags/$code.svg" "$here/images/flags/flag_$code.png" 160 120
done
convert -size 160x120 xc:'#8C8C8C' -strip "$here/images/flags/flag_nil.png"

render PL_banner PL_banner 825 104
render PL_banner PL_banner@2x 1650 208
render prot_log_tutorial_sample_image prot_log_tutorial_sample_image 400 160
render prot_log_tutorial_sample_image prot_log_tutorial_sample_image@2x 800 320
render social_shared_image social_shared_image 460 180
render bg4welcome bg4welcome 1000 560
# The native message boxes' icons (the GUI core's resources), at 64 and 128 pixels.
core=$here/../core/resources
for name in icon_dialog_jv_logo_big icon_dialog_warning icon_dialog_error; do
  QT_QPA_PLATFORM=offscreen "$tmp/svg_to_png" "$core/art/$name.svg" "$core/images/$name.png" 64 64
  QT_QPA_PLATFORM=offscreen "$tmp/svg_to_png" "$core/art/$name.svg" "$core/images/$name@2x.png" 128 128
done
