#!/usr/bin/env bash
# package_test.sh BUILD_DIR: checks the Debian package `make package` made in BUILD_DIR: its
# fields and dependencies, that it holds exactly what `cmake --install` lays out under /usr, and
# that installing it runs no script of its own (the desktop, icon and file type caches are
# Debian's triggers' business), so removing it leaves nothing behind.
set -euo pipefail
build=$1
source=$(cd "$(dirname "$0")/../.." && pwd)
debs=("$build"/kova_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: no single kova_*.deb in $build"; exit 1; }
deb=${debs[0]}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
field() { dpkg-deb -f "$deb" "$1"; }

version=$(sed -nE 's/^project\(kova VERSION ([0-9.]+).*/\1/p' "$source/CMakeLists.txt")
[ "$(field Package)" = kova ] || fail "Package: $(field Package)"
[[ $(field Version) == "$version"-* ]] || fail "Version $(field Version) is not $version"
[ "$(field Section)" = games ] || fail "Section: $(field Section)"
[[ $deb == */kova_$(field Version)_$(field Architecture).deb ]] || fail "file name $deb"

# Dependencies: the faces and the soundfont named, the libraries found from what kova links.
depends=$(field Depends | tr ',' '\n' | sed -E 's/^ +//; s/ .*//')
for p in timgm6mb-soundfont fonts-ipafont-gothic fonts-ipafont-mincho libc6 libstdc++6 \
         libsdl2-2.0-0 libpng16-16 libfluidsynth3 libfreetype6 libcurl4; do
  grep -qx "$p" <<< "$depends" || fail "Depends lacks $p: $(field Depends)"
done
# Build-time packages never become run-time ones.
if grep -E -- '-dev$' <<< "$depends"; then fail "Depends names a -dev package"; fi

# No maintainer scripts and no conffiles: only control and md5sums in the control archive.
dpkg-deb -e "$deb" "$tmp/control"
extra=$(ls "$tmp/control" | grep -vx -e control -e md5sums || true)
[ -z "$extra" ] || fail "control archive has $extra"

# The package holds exactly what an install under /usr lays out.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./|/|' | sort > "$tmp/packaged"
DESTDIR="$tmp/root" cmake --install "$build" --prefix /usr > /dev/null
(cd "$tmp/root" && find . -type f -o -type l) | sed 's|^\./|/|' | sort > "$tmp/installed"
diff -u "$tmp/installed" "$tmp/packaged" > "$tmp/diff" || fail "package != install: $(cat "$tmp/diff")"
grep -v '^/usr/' "$tmp/packaged" && fail "files outside /usr"
for f in /usr/bin/kova /usr/share/man/man1/kova.1.gz /usr/share/man/man1/kova-play.1.gz \
         /usr/share/doc/kova/copyright /usr/share/doc/kova/changelog.Debian.gz \
         /usr/share/kova/demo/game.dat /usr/share/mime/packages/kova.xml \
         /usr/share/zsh/vendor-completions/_kova /usr/share/bash-completion/completions/kova; do
  grep -qx "$f" "$tmp/packaged" || fail "not packaged: $f"
done

# The packaged program is stripped and reports the version.
dpkg-deb -x "$deb" "$tmp/unpacked"
if readelf -S "$tmp/unpacked/usr/bin/kova" | grep -q '\.debug_info'; then fail "kova is not stripped"; fi
[ "$("$tmp/unpacked/usr/bin/kova" --version)" = "kova $version" ] || fail "packaged kova --version"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "package $(basename "$deb"): fields, dependencies, file list and scripts checked"
