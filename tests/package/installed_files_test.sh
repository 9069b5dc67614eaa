#!/usr/bin/env bash
# `cmake --install` of a finished build into a temporary prefix: the launcher
# entry and the AppStream metadata pass their validators (warnings count as
# failures), the metadata finds its launcher entry, the launcher's program and
# icon resolve to installed files, every theme icon at its folder's size, the
# manual pages render without a warning, the changelog is the metadata's
# newest release, and the copyright file carries the notice of every npm
# package the page compiled into the program is built from.
#
#   bash tests/package/installed_files_test.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: installed_files_test.sh BUILD_DIR}
source=$(cd "$(dirname "$0")/../.." && pwd)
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

# Rendered as lintian renders them: groff's warnings (a line it cannot break,
# an unknown request) are faults of the page.
for page in "$share/man/man1/arkvale.1.gz" "$share/man/zh_CN/man1/arkvale.1.gz"; do
  [ -f "$page" ] || fail "missing $page"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) \
    || fail "man cannot render $page: $warnings"
  [ -z "$warnings" ] || fail "$page: $warnings"
done

changelog=$share/doc/arkvale/changelog.gz
[ -f "$changelog" ] || fail "missing $changelog"
zcat "$changelog" >"$prefix/changelog"
version=$(dpkg-parsechangelog -l "$prefix/changelog" -S Version) || fail "dpkg cannot read the changelog"
day=$(date -u -d "$(dpkg-parsechangelog -l "$prefix/changelog" -S Date)" +%F) || fail "the changelog's date"
newest=$(grep -o -m1 '<release version="[^"]*" date="[^"]*"' "$metainfo")
[ "$newest" = "<release version=\"$version\" date=\"$day\"" ] \
  || fail "the changelog's newest entry is $version of $day, the metadata's $newest"

# The page's runtime packages are those of the lock file not marked as
# development ones; each must have its paragraph and its LICENSE's copyright
# lines (a package added, or one whose holders changed, without its notice).
copyright=$share/doc/arkvale/copyright
[ -f "$copyright" ] || fail "missing $copyright"
python3 - "$source/ui" "$copyright" <<'PY' || fail "the copyright file lacks notices"
import json, pathlib, re, sys
ui, copyright = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]).read_text()
lock = json.loads((ui / "package-lock.json").read_text())
missing = []
for path, package in lock["packages"].items():
    if not path or package.get("dev") or package.get("devOptional"):
        continue
    if f"Files: ui/{path}/*" not in copyright:
        missing.append(f"no paragraph Files: ui/{path}/*")
    licence = next((ui / path).glob("LICEN[CS]E*"), None)
    if licence is None:
        missing.append(f"{path} has no LICENSE file to compare with")
        continue
    for holder in re.findall(r"^\s*Copyright\s+(?:\(c\)\s*|©\s*)?(.+)$", licence.read_text(), re.M):
        if holder.strip() not in copyright:
            missing.append(f"{path}: the copyright file does not name {holder.strip()}")
for line in missing:
    print(line, file=sys.stderr)
sys.exit(1 if missing else 0)
PY

echo "installed files: ok"
