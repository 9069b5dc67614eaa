#!/usr/bin/env bash
# `cmake --install` of a finished build into a temporary prefix: the launcher
# entry and the AppStream metadata pass their validators (warnings count as
# failures), the metadata finds its launcher entry, and the launcher's program
# and icon resolve to installed files, every theme icon at its folder's size.
#
#   bash tests/package/installed_files_test.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: installed_files_test.sh BUILD_DIR}
app_id=com.arkvale.Arkvale
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null
share=$prefix/share
desktop=$share/applications/$app_id.desktop
metainfo=$share/metainfo/$app_id.metainfo.xml

# desktop-file-validate exits non-zero only on errors; its hints are advice.
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
if grep -E '(error|warning):' <<<"$out"; then fail "desktop-file-validate reports problems"; fi
[ -n "$out" ] && echo "$out"

appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
# The tree check also looks for the launcher entry named by <launchable>.
appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli validate-tree"

key() { sed -n "s/^$1=//p" "$desktop" | head -n1; }
exec_name=$(key Exec | cut -d' ' -f1)
[ -x "$prefix/bin/$exec_name" ] || fail "Exec=$exec_name is not an installed program"
icon=$(key Icon)
[ -f "$share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon named $icon"

# Each PNG's own width and height (IHDR) must match its folder.
for size in 16 24 32 48 64 128 256 512; do
  png=$share/icons/hicolor/${size}x${size}/apps/$icon.png
  [ -f "$png" ] || fail "missing $png"
  actual=$(od -An -tu1 -j16 -N8 "$png" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }')
  [ "$actual" = "${size}x${size}" ] || fail "$png is $actual"
done

echo "installed files: ok"
