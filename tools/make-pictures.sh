#!/bin/sh
# Draws the window's two pictures into _internal/ with FFmpeg: a calm 600 x 400 background and
# a 64 x 64 icon (a play triangle on a disc). Run it again after changing a colour here.
set -eu
cd "$(dirname "$0")/.."

ffmpeg -v error -y -f lavfi \
    -i "gradients=s=600x400:c0=0x1d3557:c1=0x457b9d:x0=0:y0=0:x1=600:y1=400:nb_colors=2,format=rgb24" \
    -vf "drawbox=x=0:y=372:w=600:h=28:color=0x0b1a2e@0.6:t=fill" \
    -frames:v 1 _internal/background.png

ffmpeg -v error -y -f lavfi -i "color=c=black@0.0:s=64x64,format=rgba" \
    -vf "geq=r='if(lte(hypot(X-31.5,Y-31.5),30),if(gte(X,22)*lte(X,46)*lte(abs(Y-31.5),(46-X)*0.6),255,230),0)':g='if(lte(hypot(X-31.5,Y-31.5),30),if(gte(X,22)*lte(X,46)*lte(abs(Y-31.5),(46-X)*0.6),255,57),0)':b='if(lte(hypot(X-31.5,Y-31.5),30),if(gte(X,22)*lte(X,46)*lte(abs(Y-31.5),(46-X)*0.6),255,70),0)':a='if(lte(hypot(X-31.5,Y-31.5),30),255,0)'" \
    -frames:v 1 _internal/icon.png
