#!/bin/sh
# Draws the window's two pictures into _internal/ with FFmpeg: a calm 600 x 400 background and
# a 64 x 64 icon (a play triangle on a disc). The same icon is drawn at the other sizes desktop
# menus use into packaging/icons/, and at every size Windows asks for into the program's icon
# resource, packaging/windows/clipwarden.ico. Run it again after changing a colour here. Needs
# ImageMagick too, for the background's palette, and icoutils for the .ico.
set -eu
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -v error -y -f lavfi \
    -i "gradients=s=600x400:c0=0x1d3557:c1=0x457b9d:x0=0:y0=0:x1=600:y1=400:nb_colors=2,format=rgb24" \
    -vf "drawbox=x=0:y=372:w=600:h=28:color=0x0b1a2e@0.6:t=fill" \
    -frames:v 1 "$work/background.png"
# Stored with a palette of its own colours, fewer than 256: the same pixels, which the program
# keeps at one byte each rather than four. PNG8 is exact below 256 colours; the comparison makes
# sure.
convert "$work/background.png" -strip PNG8:_internal/background.png
if [ "$(compare -metric AE "$work/background.png" _internal/background.png null: 2>&1)" != 0 ]; then
    echo "make-pictures.sh: the background has too many colours for a palette" >&2
    exit 1
fi

# The shape is measured in 64ths of the width, so every size is the same picture.
draw_icon() {
    disc="lte(hypot(X-(W-1)/2,Y-(H-1)/2),30*W/64)"
    play="gte(X,22*W/64)*lte(X,46*W/64)*lte(abs(Y-(H-1)/2),(46*W/64-X)*0.6)"
    ffmpeg -v error -y -f lavfi -i "color=c=black@0.0:s=$1x$1,format=rgba" \
        -vf "geq=r='if($disc,if($play,255,230),0)':g='if($disc,if($play,255,57),0)':b='if($disc,if($play,255,70),0)':a='if($disc,255,0)'" \
        -frames:v 1 "$2"
}

draw_icon 64 _internal/icon.png
mkdir -p packaging/icons
for size in 48 128 256; do
    draw_icon "$size" "packaging/icons/${size}x${size}.png"
done

# Explorer, the taskbar and the Start Menu pick from 16 to 256 pixels by their scale. Windows has
# read a 256-pixel entry stored as PNG since Vista; the smaller ones are 32-bit bitmaps.
for size in 16 24 32; do
    draw_icon "$size" "$work/${size}x${size}.png"
done
icotool -c --bit-depth=32 -o packaging/windows/clipwarden.ico "$work/16x16.png" "$work/24x24.png" "$work/32x32.png" \
    packaging/icons/48x48.png _internal/icon.png packaging/icons/128x128.png \
    --raw=packaging/icons/256x256.png
