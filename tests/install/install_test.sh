#!/usr/bin/env bash
# install_test.sh BUILD_DIR SOURCE_DIR: installs the build into a staging folder and checks what
# lands there: the layout, each file as its validator sees it, man pages and completion for every
# command and option the program's help names, the game.dat type, and the demo title playing
# from its installed place.
set -euo pipefail
build=$1
source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
stage=$tmp/stage
# The sanitizer build's leak check is about the program, not about what is installed.
export ASAN_OPTIONS=detect_leaks=0
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$stage" > "$tmp/install.log"
kova=$stage/bin/kova
[ -x "$kova" ] || { echo "FAIL: no bin/kova"; exit 1; }

commands=$("$kova" --help | awk '/^commands:/ { on = 1; next } on && /^  [a-z]/ { print $1 }')
[ -n "$commands" ] || { echo "FAIL: kova --help lists no command"; exit 1; }
# The options one help text names: -x and --name not inside a word.
options_in() { grep -oE '(^|[^A-Za-z0-9-])--?[A-Za-z][A-Za-z0-9-]*' | sed -E 's/^[^-]+//' | sort -u; }

# --- the layout
expected=(
  share/applications/org.kova.Kova.desktop share/metainfo/org.kova.Kova.metainfo.xml
  share/mime/packages/kova.xml share/icons/hicolor/scalable/apps/kova.svg
  share/bash-completion/completions/kova share/doc/kova/README.md share/doc/kova/users.md
  share/doc/kova/authors.md share/doc/kova/copyright share/doc/kova/changelog.Debian.gz
  share/kova/demo/game.dat share/kova/demo/install.dat share/man/man1/kova.1.gz
)
for c in $commands; do expected+=("share/man/man1/kova-$c.1.gz"); done
for size in 16 22 24 32 48 64 128 256 512; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/kova.png")
done
for f in "${expected[@]}"; do [ -f "$stage/$f" ] || fail "not installed: $f"; done
ls "$stage"/share/zsh/*/_kova > /dev/null 2>&1 || fail "no zsh completion under share/zsh"

# Each PNG is as large as the folder it lies in says.
for png in "$stage"/share/icons/hicolor/*x*/apps/kova.png; do
  want=$(basename "$(dirname "$(dirname "$png")")")
  got=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$png")
  [ "$got" = "$want" ] || fail "$png is $got"
done

# --- validators: each must say nothing (desktop-file-validate, man) or succeed (appstreamcli)
out=$(desktop-file-validate "$stage/share/applications/org.kova.Kova.desktop" 2>&1) ||
  fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
appstreamcli validate --no-net "$stage/share/metainfo/org.kova.Kova.metainfo.xml" > "$tmp/as.log" 2>&1 ||
  fail "appstreamcli validate: $(cat "$tmp/as.log")"
for page in "$stage"/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
  [ -z "$warnings" ] || fail "man --warnings $(basename "$page"): $warnings"
done

# --- every command's man page describes every option its help names, and kova.1 lists it
for c in $commands; do
  page=$(zcat "$stage/share/man/man1/kova-$c.1.gz" | sed 's/\\-/-/g')
  for o in $("$kova" "$c" --help | options_in); do
    grep -qF -- "$o" <<< "$page" || fail "kova-$c.1 does not describe $o"
  done
  zcat "$stage/share/man/man1/kova.1.gz" | grep -q "^\.B $c\$" || fail "kova.1 does not list $c"
done

# --- bash completion offers every option of every command, and the subcommands
complete_bash() {  # complete_bash WORD...: what the completion offers for the last word
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kova
           printf "%s\n" "${COMPREPLY[@]}"' _ "$stage/share/bash-completion/completions/kova" "$@"
}
for c in $commands; do
  offered=$(complete_bash kova "$c" -)
  for o in $("$kova" "$c" --help | options_in); do
    grep -qx -- "$o" <<< "$offered" || fail "bash: kova $c - does not offer $o"
  done
done
offered=$(complete_bash kova "")
for c in $commands; do grep -qx "$c" <<< "$offered" || fail "bash: kova does not offer $c"; done
grep -qx -- --version <<< "$(complete_bash kova --v)" || fail "bash: kova --v does not offer --version"
for want in "archive extract" "save tables" "midi render" "config show" "files realpath"; do
  read -r c sub <<< "$want"
  grep -qx "$sub" <<< "$(complete_bash kova "$c" "")" || fail "bash: kova $c does not offer $sub"
done
# A subcommand is offered only in its place; later words complete as file names.
[ -z "$(complete_bash kova archive list "")" ] || fail "bash: subcommands offered after one"

# --- zsh completion: valid zsh that names every option of every command in its line
zsh_file=$(ls "$stage"/share/zsh/*/_kova)
zsh -n "$zsh_file" || fail "zsh -n _kova"
for c in $commands; do
  line=$(grep -E "^    $c\) options=" "$zsh_file" || true)
  for o in $("$kova" "$c" --help | options_in); do
    grep -qE -- "[( ]$o[ )]" <<< "$line" || fail "zsh: kova $c does not offer $o"
  done
done

# --- the game.dat type: the installed database knows a title's game.dat by name and by its first
# bytes, and the desktop entry opens it
mkdir -p "$tmp/data"
cp -r "$stage/share/mime" "$tmp/data/"
update-mime-database "$tmp/data/mime" > /dev/null 2>&1
cp "$stage/share/kova/demo/game.dat" "$tmp/game.dat"
cp "$stage/share/kova/demo/game.dat" "$tmp/renamed.bin"
head -c 4096 /dev/urandom | tr -d 'v' > "$tmp/other.bin"
type_of() {
  XDG_DATA_HOME="$tmp/none" XDG_DATA_DIRS="$tmp/data" gio info -a standard::content-type "$1" 2> /dev/null |
    sed -n 's/.*content-type: //p'
}
[ "$(type_of "$tmp/game.dat")" = application/x-kova-title ] || fail "game.dat is $(type_of "$tmp/game.dat")"
[ "$(type_of "$tmp/renamed.bin")" = application/x-kova-title ] ||
  fail "a renamed game.dat is $(type_of "$tmp/renamed.bin")"
[ "$(type_of "$tmp/other.bin")" != application/x-kova-title ] || fail "any file is a title"
entry=$stage/share/applications/org.kova.Kova.desktop
grep -qx 'MimeType=application/x-kova-title;' "$entry" || fail "the desktop entry opens no title"
grep -qx 'Exec=kova play %f' "$entry" || fail "the desktop entry's Exec: $(grep ^Exec "$entry")"

# --- the version comes from project() and agrees with the metainfo and the changelog
version=$(sed -nE 's/^project\(kova VERSION ([0-9.]+).*/\1/p' "$source/CMakeLists.txt")
[ "$("$kova" --version)" = "kova $version" ] || fail "kova --version: $("$kova" --version)"
grep -q "<release version=\"$version\"" "$stage/share/metainfo/org.kova.Kova.metainfo.xml" ||
  fail "the metainfo's release is not $version"
zcat "$stage/share/doc/kova/changelog.Debian.gz" | head -1 | grep -q "^kova ($version-" ||
  fail "the changelog's first entry is not $version"

# --- the installed demo plays, opened as a file manager opens it: by its game.dat
"$kova" play --headless --frames 50 --save-dir "$tmp/saves" --dump-vars "$tmp/vars.json" \
  "$stage/share/kova/demo/game.dat" > "$tmp/play.log" 2>&1 || fail "the demo: $(cat "$tmp/play.log")"
[ -s "$tmp/vars.json" ] || fail "the demo wrote no variables"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "install layout, validators, man pages, completion, file type and demo: all checked"
