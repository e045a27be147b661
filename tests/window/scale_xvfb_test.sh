#!/usr/bin/env bash
# A scaled window on a real X server, as an outside screen grabber sees it: --scale 2 doubles
# every title pixel (nearest-neighbour, no blended edges), a click lands on the title pixel under
# it, and a resized window keeps the picture's proportions with borders. Skipped (77) when the X
# tools are missing.
set -euo pipefail
kova=$1
. "$(dirname "$0")/xvfb_lib.sh"
command -v xdotool >/dev/null || { echo "skipped: xdotool is not installed"; exit 77; }

# A 320x240 title: a blue field (#3366CC on screen) with a red 10x10 spot at (5,5); a click on the
# field turns it green.
mkdir -p "$work/src"
cat >"$work/src/kova.kps" <<'KPS'
version = 110
title = "scale check"
screen = 320 240
start = "main.ksb"
frame_sleep = true
KPS
cat >"$work/src/main.kss" <<'KSS'
.ksb version=110
BoxNew name={"fill"} parent={""} left={0} top={0} width={320} height={240} color={13395507} onlbtndown={"hit.ksb"}
BoxNew name={"spot"} parent={""} left={5} top={5} width={10} height={10} color={255} priority={1}
Label name="loop"
DoEvent
Jump index=:loop cond={TRUE}
KSS
cat >"$work/src/hit.kss" <<'KSS'
.ksb version=110
SetProp obj={"fill"} prop={8} value={65280}
KSS
"$kova" build "$work/src" -o "$work/title" >/dev/null

"$kova" play "$work/title" --scale 2 --frames 1000000 >"$work/play.log" 2>&1 &
app=$!

# Waits until the grab shows `want` pixels of colour $1 (and $3 of colour $2 when given).
wait_for() {
  local colour=$1 want=$2 colour2=${3:-} want2=${4:-}
  for _ in $(seq 100); do
    sleep 0.2
    kill -0 "$app" 2>/dev/null || { echo "the player ended early:"; cat "$work/play.log"; exit 1; }
    xwd -root -silent -out "$work/shot.xwd" 2>/dev/null || continue
    got=$(count_colour "$colour")
    got2=
    [ -n "$colour2" ] && got2=$(count_colour "$colour2")
    if [ "$got" -eq "$want" ] && { [ -z "$colour2" ] || [ "$got2" -eq "$want2" ]; }; then
      return 0
    fi
  done
  echo "wanted $want pixels of #$colour ($want2 of #$colour2), the screen has $got ($got2)"
  cat "$work/play.log"
  exit 1
}

# Twice the size: each title pixel is a 2x2 block, and no pixel is a blend of two colours.
wait_for FF0000 $((4 * 10 * 10)) 3366CC $((4 * (320 * 240 - 10 * 10)))
win=$(xdotool search --name "scale check" | head -n1)
eval "$(xdotool getwindowgeometry --shell "$win")"
[ "$WIDTH" -eq 640 ] && [ "$HEIGHT" -eq $((480 + 22)) ] ||
  { echo "the window is ${WIDTH}x$HEIGHT, not 640x502"; exit 1; }
echo "scaled: a ${WIDTH}x$HEIGHT window with every title pixel doubled"

# A click on title pixel (100, 100) of the field, in window pixels, turns it green.
xdotool mousemove --window "$win" $((100 * 2 + 1)) $((22 + 100 * 2 + 1)) click 1
wait_for 00FF00 $((4 * (320 * 240 - 10 * 10)))
echo "a click in the scaled window reached the field"

# Wider: the picture keeps its size (2x fits the height exactly) between borders. The window
# moves to the corner first, so the test server's 800x600 screen shows all of it.
xdotool windowmove "$win" 0 0
xdotool windowsize "$win" 760 502
wait_for 00FF00 $((4 * (320 * 240 - 10 * 10))) FF0000 $((4 * 10 * 10))
echo "a wider window keeps the proportions"

# Smaller: 320 x 240 exactly fits below the dock.
xdotool windowsize "$win" 400 262
wait_for FF0000 $((10 * 10)) 00FF00 $((320 * 240 - 10 * 10))
echo "a smaller window shows the title once"

# 1.575 times (504 x 378 below the dock of an 800 x 400 window): filtered, so colours blend at
# the edges, but the picture keeps 4:3 and leaves borders at the sides.
xdotool windowsize "$win" 800 400
for _ in $(seq 50); do
  sleep 0.2
  xwd -root -silent -out "$work/shot.xwd" 2>/dev/null || continue
  # The picture's extent: the columns and rows holding green.
  box=$(convert "$work/shot.xwd" -fill black +opaque "#00FF00" -trim -format "%w %h %X %Y" info: 2>/dev/null || true)
  read -r w h x y <<<"$box"
  if [ -n "${w:-}" ] && [ "$w" -ge 500 ] && [ "$w" -le 506 ] && [ "$h" -ge 374 ] && [ "$h" -le 380 ]; then
    echo "a window of another shape shows the picture ${w}x$h at $x,$y"
    exit 0
  fi
done
echo "the 800x400 window shows green over ${w:-?}x${h:-?}, not about 504x378"
exit 1
