#!/usr/bin/env bash
# SIGTERM and SIGINT end a playing title as its own exit does (the exit page runs, the exit code
# is 0, nobody is asked), and a second signal ends a player stuck in its exit page at once.
set -euo pipefail
kova=$1
work=$(mktemp -d)
app=
trap '[ -n "$app" ] && kill -9 "$app" 2>/dev/null; rm -rf "$work"' EXIT

# Plays until stopped; the exit page notes that it ran. A second title's exit page never ends.
make_title() {
  local dir=$1 exit_body=$2
  mkdir -p "$dir/src"
  cat >"$dir/src/kova.kps" <<KPS
title = "signals"
screen = 64 48
start = "main.ksb"
exit = "bye.ksb"
KPS
  printf '%s\n' 'Label name="loop"' 'DoEvent' 'Jump index=:loop cond={TRUE}' >"$dir/src/main.kss"
  printf '%s\n' "$exit_body" >"$dir/src/bye.kss"
  "$kova" build "$dir/src" -o "$dir/title" >/dev/null
}
make_title "$work/a" 'Calc expr={1}'
make_title "$work/b" $'Label name="stuck"\nJump index=:stuck cond={TRUE}'

# Starts a headless player of title $1 with its trace in $2 and waits until it plays.
start() {
  "$kova" play --headless "$1/title" --trace "$2" --save-dir "$work/save" >"$work/out.log" 2>&1 &
  app=$!
  for _ in $(seq 200); do
    [ -s "$2" ] && return 0
    sleep 0.05
  done
  echo "the player never started"; cat "$work/out.log"; exit 1
}

for sig in TERM INT; do
  start "$work/a" "$work/trace-$sig.txt"
  kill -s "$sig" "$app"
  code=0
  wait "$app" || code=$?
  app=
  [ "$code" -eq 0 ] || { echo "SIG$sig: exit code $code, not 0"; cat "$work/out.log"; exit 1; }
  grep -q "bye" "$work/trace-$sig.txt" || { echo "SIG$sig: the exit page did not run"; exit 1; }
  echo "SIG$sig ends the title through its exit page"
done

start "$work/b" "$work/trace-stuck.txt"
kill -TERM "$app"
sleep 0.5
kill -0 "$app" 2>/dev/null || { echo "the stuck exit page ended by itself"; exit 1; }
kill -TERM "$app"
code=0
wait "$app" || code=$?
app=
[ "$code" -eq $((128 + 15)) ] || { echo "a second SIGTERM: exit code $code, not 143"; exit 1; }
echo "a second signal ends a stuck player at once"
