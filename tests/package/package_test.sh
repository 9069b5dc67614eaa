#!/usr/bin/env bash
# The Debian package on this machine: build it from a Release build, install it
# with apt, start the installed /usr/bin/arkvale under Xvfb on a fresh data
# folder until it shows the setup screen (and, by data_dir_test.sh, from other
# folders and environments), then remove it with apt and check that
# none of its files or folders is left while the user's vault is untouched.
# Installs system-wide, so it needs root; it skips otherwise. Whatever happens,
# it ends the program and Xvfb and removes the package again.
#
#   bash tests/package/package_test.sh [BUILD_DIR]    (default build/package)
# Leaves its logs (and screen.png on failure) in BUILD_DIR/package-test/.
set -euo pipefail
cd "$(dirname "$0")/../.."
here=tests/package
build=${1:-build/package}
app_id=com.arkvale.Arkvale

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the package test installs and removes a Debian package system-wide; run it as root"
  exit 0
fi
if dpkg-query -W -f='${db:Status-Status}' arkvale 2>/dev/null | grep -qv '^not-installed$'; then
  echo "FAIL: arkvale is already installed on this machine; the test would remove it (dpkg -r arkvale first)" >&2
  exit 1
fi

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

out=$build/package-test
rm -rf "$out"
mkdir -p "$out"
out=$(realpath "$out")

# ---- build --------------------------------------------------------------------
bash packaging/build-deb.sh "$build" >"$out/build.log" 2>&1 \
  || { tail -n 40 "$out/build.log" >&2; fail "building the package (log in $out/build.log)"; }
deb=$(realpath "$build/arkvale_0.1.0_$(dpkg --print-architecture).deb")
[ -f "$deb" ] || fail "cpack made no $deb"
echo "package: $deb"
dpkg-deb -f "$deb" Package Version Depends Recommends

depends=$(dpkg-deb -f "$deb" Depends)
for needed in fonts-noto-cjk libwebkit2gtk-4.1-0 libgtk-3-0 libsqlite3-0 libargon2-1 libc6; do
  grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done

# ---- state kept for the cleanup ---------------------------------------------------
work=$(mktemp -d)
installed_by_us=0
xvfb_pid=""
app_pid=""

cleanup() {
  local status=$?
  set +e
  [ -n "$app_pid" ] && kill -KILL -- "-$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  if [ "$installed_by_us" = 1 ] && dpkg-query -W -f='${db:Status-Status}' arkvale 2>/dev/null | grep -qv '^not-installed$'; then
    echo "cleanup: removing the package"
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=120 arkvale >/dev/null
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Folders of the package that exist before it is installed stay afterwards; the
# ones it brings must go with it.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^$' | grep -vx '/' >"$work/paths"
: >"$work/new-dirs"
while read -r path; do
  if [ ! -e "$path" ]; then echo "$path" >>"$work/new-dirs"; fi
done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep '/$' | sed 's|^\./|/|; s|/$||' | grep -v '^$')

# ---- install -------------------------------------------------------------------------
installed_by_us=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=120 "$deb" >"$out/apt-install.log" 2>&1 \
  || { cat "$out/apt-install.log" >&2; fail "apt-get install"; }
[ "$(dpkg-query -W -f='${db:Status-Status}' arkvale)" = installed ] || fail "arkvale is not installed after apt-get install"
[ -x /usr/bin/arkvale ] || fail "no /usr/bin/arkvale"
# The program proper, which the launcher starts.
program=$(dpkg -L arkvale | grep '/libexec/arkvale/arkvale$' || true)
[ -n "$program" ] && [ -x "$program" ] || fail "no program installed in /usr/libexec/arkvale"
# Only the WebDriver test build hands its window to automation sessions.
if grep -q automation-started "$program"; then fail "the package holds the WebDriver test build"; fi

# ---- start it ----------------------------------------------------------------------------
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

data_home=$work/data
mkdir -p "$data_home" "$work/config" "$work/cache"
setsid env -u WAYLAND_DISPLAY XDG_DATA_HOME="$data_home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
  DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1 /usr/bin/arkvale >"$out/app.log" 2>&1 &
app_pid=$!
disown "$app_pid"  # ended by this script, without the shell's job notices

shown=$(python3 "$here/xscreen.py" wait-setup 90 "$out/screen.png") || {
  cat "$out/app.log" >&2
  fail "the installed program did not show its setup screen (screen in $out/screen.png)"
}
echo "window: $shown"
kill -0 "$app_pid" 2>/dev/null || fail "arkvale exited: $(cat "$out/app.log")"

field() { python3 -c 'import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$shown" "$1"; }
span=$(field card_span)
[ "$span" != None ] && [ "$span" -ge 300 ] || fail "the window shows a card of $span px, not the setup card (about 360 px)"
[ "$(field icon)" = True ] || fail "the window has no icon (_NET_WM_ICON)"
wm_class=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["wm_class"][1])' "$shown")
startup_class=$(sed -n 's/^StartupWMClass=//p' "/usr/share/applications/$app_id.desktop")
[ "$wm_class" = "$startup_class" ] \
  || fail "the window's class is '$wm_class' but the launcher's StartupWMClass is '$startup_class'"

# The program created the vault on its start.
vault=$data_home/$app_id
[ -f "$vault/passwords.db" ] || fail "no vault in $vault after the start"
kill -TERM -- "-$app_pid"
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -KILL -- "-$app_pid" 2>/dev/null || true
app_pid=""
(cd "$vault" && sha256sum -- *) >"$work/vault.sum"

# Where the installed program keeps the vault when started as users start it.
bash "$here/data_dir_test.sh" /usr/bin/arkvale || fail "the installed program's data folder"

# ---- remove ----------------------------------------------------------------------------
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq -o DPkg::Lock::Timeout=120 arkvale >"$out/apt-remove.log" 2>&1 \
  || { cat "$out/apt-remove.log" >&2; fail "apt-get remove"; }
status=$(dpkg-query -W -f='${db:Status-Status}' arkvale 2>/dev/null || echo not-installed)
[ "$status" = not-installed ] || fail "after apt-get remove arkvale is '$status', not gone (files kept for a purge?)"
installed_by_us=0

left=()
while read -r path; do
  if [ -e "$path" ] && ! [ -d "$path" ]; then left+=("$path"); fi
done <"$work/paths"
while read -r dir; do
  if [ -e "$dir" ]; then left+=("$dir/"); fi
done <"$work/new-dirs"
((${#left[@]} == 0)) || fail "left after removal: ${left[*]}"

(cd "$vault" && sha256sum --quiet -c "$work/vault.sum") || fail "the vault changed when the package was removed"

echo "package test: ok"
