#!/usr/bin/env bash
# Where a started arkvale puts its vault, as a user starts it: from another
# working directory, through a symlink found by a relative PATH entry, for a
# user whose ~/.local/share does not exist yet, and with XDG_DATA_HOME set to a
# relative path, which the XDG base directory rules call invalid: it is
# ignored, so the vault stays in ~/.local/share/com.arkvale.Arkvale/ instead of
# one vault per working directory. Each start runs under its own Xvfb until the
# vault file exists, then the program is ended.
#
#   bash tests/package/data_dir_test.sh ARKVALE_BINARY    (e.g. /usr/bin/arkvale)
set -euo pipefail
binary=$(realpath "${1:?usage: data_dir_test.sh ARKVALE_BINARY}")
[ -x "$binary" ] || { echo "FAIL: $binary is not a program" >&2; exit 1; }
app_id=com.arkvale.Arkvale

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  local status=$?
  set +e
  [ -n "$app_pid" ] && kill -KILL -- "-$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/app.log" ] && cat "$work/app.log" >&2
  exit 1
}

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
display=":$(head -n1 "$work/display")"

# start NAME HOME CWD [VAR=VALUE...]: starts `arkvale` from CWD as PATH finds it
# there (the relative entry bin/, a symlink to the binary), waits for the vault
# file under HOME's ~/.local/share and ends the program.
start() {
  local name=$1 home=$2 cwd=$3
  shift 3
  mkdir -p "$home" "$cwd/bin"
  ln -sfn "$binary" "$cwd/bin/arkvale"
  local vault=$home/.local/share/$app_id/passwords.db
  (cd "$cwd" && exec setsid env -i PATH="bin:/usr/bin:/bin" HOME="$home" DISPLAY="$display" \
    XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" \
    DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1 "$@" arkvale) >"$work/app.log" 2>&1 &
  app_pid=$!
  for _ in $(seq 300); do
    [ -f "$vault" ] && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  local found
  found=$(cd "$work" && find . -name passwords.db | sort | tr '\n' ' ')
  kill -TERM -- "-$app_pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL -- "-$app_pid" 2>/dev/null || true
  app_pid=""
  [ -f "$vault" ] || fail "$name: no vault in ${vault#"$work"/}; vault files: ${found:-none}"
  echo "$name: ${vault#"$work"/}"
}

mkdir -p -m 700 "$work/runtime"
start "XDG_DATA_HOME unset, no ~/.local/share yet" "$work/home1" "$work/elsewhere1"
start "XDG_DATA_HOME=data (relative)" "$work/home2" "$work/elsewhere2" XDG_DATA_HOME=data
[ ! -e "$work/elsewhere2/data" ] || fail "a relative XDG_DATA_HOME made elsewhere2/data"

echo "data folder: ok"
