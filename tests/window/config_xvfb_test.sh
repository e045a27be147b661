#!/usr/bin/env bash
# On a real X server `kova play /config DIR` opens the settings dialog: its face and captions are
# on screen as an outside grabber sees them, and closing the window writes nothing. Skipped (77)
# when the X tools are missing.
set -euo pipefail
kova=$1
. "$(dirname "$0")/xvfb_lib.sh"

mkdir -p "$work/title"
printf '; kept\r\n[Sound]\r\nDirectSound=0\r\nDelayTime=250\r\n' >"$work/title/game.ini"
cp "$work/title/game.ini" "$work/before.ini"

"$kova" play /config "$work/title" >"$work/dialog.log" 2>&1 &
app=$!
shown=
for _ in $(seq 100); do
  sleep 0.2
  kill -0 "$app" 2>/dev/null || { echo "the dialog ended early:"; cat "$work/dialog.log"; exit 1; }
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
kill -TERM "$app"
code=0
wait "$app" || code=$?
app=
[ "$code" -eq 0 ] || { echo "the dialog ended with $code"; cat "$work/dialog.log"; exit 1; }
cmp -s "$work/before.ini" "$work/title/game.ini" || { echo "closing changed game.ini"; exit 1; }
echo "dialog shown: $face face pixels, $ink black pixels; closing left game.ini as it was"
