#!/usr/bin/env bash
# On a real X server `kova play /config DIR` opens the settings dialog: its face and captions are
# on screen as an outside grabber sees them, and closing the window writes nothing. Skipped (77)
# when the X tools are missing.
set -euo pipefail
kova=$1
for tool in Xvfb xwd convert; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
xpid=
dpid=
cleanup() {
  [ -n "$dpid" ] && kill "$dpid" 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xpid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

mkdir -p "$work/title"
printf '; kept\r\n[Sound]\r\nDirectSound=0\r\nDelayTime=250\r\n' >"$work/title/game.ini"
cp "$work/title/game.ini" "$work/before.ini"

"$kova" play /config "$work/title" >"$work/dialog.log" 2>&1 &
dpid=$!
count_colour() {  # count_colour HEX: pixels of that colour in the last grab
  convert "$work/shot.xwd" -format %c histogram:info:- 2>/dev/null |
    awk -v c="#$1" 'toupper($0) ~ toupper(c) { gsub(":", "", $1); n += $1 } END { print n + 0 }'
}
shown=
for _ in $(seq 100); do
  sleep 0.2
  kill -0 "$dpid" 2>/dev/null || { echo "the dialog ended early:"; cat "$work/dialog.log"; exit 1; }
  xwd -root -silent -out "$work/shot.xwd" 2>/dev/null || continue
  face=$(count_colour D4D0C8)
  ink=$(count_colour 000000)
  # The dialog is 270 x 231; most of it is the face, and the captions put black ink on it
  # (the root window around it is black too, so ink counts only above the root's share).
  if [ "$face" -gt $((270 * 231 / 2)) ] && [ "$ink" -gt $((800 * 600 - 270 * 231)) ]; then
    shown=1
    break
  fi
done
[ -n "$shown" ] || { echo "the dialog never showed: $face face pixels"; cat "$work/dialog.log"; exit 1; }
if [ -n "${KOVA_SHOT:-}" ]; then convert "$work/shot.xwd" "$KOVA_SHOT"; fi

# Closing the window (the desktop asks the program to quit) is Cancel: exit 0, file unchanged.
kill -TERM "$dpid"
code=0
wait "$dpid" || code=$?
dpid=
[ "$code" -eq 0 ] || { echo "the dialog ended with $code"; cat "$work/dialog.log"; exit 1; }
cmp -s "$work/before.ini" "$work/title/game.ini" || { echo "closing changed game.ini"; exit 1; }
echo "dialog shown: $face face pixels, $ink black pixels; closing left game.ini as it was"
