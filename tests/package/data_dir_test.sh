#!/usr/bin/env bash
# Where a started arkvale puts its vault, as a user starts it: from another
# working directory, through a symlink found by a relative PATH entry, for a
# user whose ~/.local/share does not exist yet, and with XDG_DATA_HOME set to a
# relative path, which the XDG base directory rules call invalid: it is
# ignored, so the vault stays in ~/.local/share/com.arkvale.Arkvale/ instead of
# one vault per working directory. Each start runs on the X display in DISPLAY
# (the package test's Xvfb) until the vault file exists, then the program is ended.
#
#   DISPLAY=:N bash tests/package/data_dir_test.sh ARKVALE_BINARY    (e.g. /usr/bin/arkvale)
set -euo pipefail
binary=$(realpath "${1:?usage: data_dir_test.sh ARKVALE_BINARY}")
[ -x "$binary" ] || { echo "FAIL: $binary is not a program" >&2; exit 1; }
app_id=com.arkvale.Arkvale

display=${DISPLAY:?an X display (DISPLAY) to start the program on}
x_auth=()  # xvfb-run's display wants its cookie; the package test's has none
[ -z "${XAUTHORITY:-}" ] || x_auth=(XAUTHORITY="$XAUTHORITY")
work=$(mktemp -d)
app_pid=""
trap '[ -z "$app_pid" ] || kill -KILL -- "-$app_pid" 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/app.log" ] && cat "$work/app.log" >&2
  exit 1
}

# start NAME HOME CWD [VAR=VALUE...]: starts `arkvale` from CWD as PATH finds it
# there (the relative entry bin/, a symlink to the binary), waits for the vault
# file under HOME's ~/.local/share and ends the program.
start() {
  local name=$1 home=$2 cwd=$3
  shift 3
  mkdir -p "$home" "$cwd/bin"
  ln -sfn "$binary" "$cwd/bin/arkvale"
  local vault=$home/.local/share/$app_id/passwords.db
  (cd "$cwd" && exec setsid env -i PATH="bin:/usr/bin:/bin" HOME="$home" DISPLAY="$display" "${x_auth[@]}" \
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
