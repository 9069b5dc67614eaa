#!/usr/bin/env bash
# scripts/check-format.sh where git cannot read the repository (here: a
# checkout owned by another user, which git refuses as "dubious ownership")
# must fail, not pass having checked no C++ file. Needs root (to hand the copy
# to another user) and the page's node_modules (for Prettier); skips otherwise.
#
#   bash tests/package/check_format_test.sh
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
if [ "$(id -u)" -ne 0 ] || [ ! -d "$source/ui/node_modules" ]; then
  echo "SKIP: needs root and ui/node_modules"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

git clone -q "$source" "$work/tree"
cp "$source/scripts/check-format.sh" "$work/tree/scripts/check-format.sh"
ln -s "$source/ui/node_modules" "$work/tree/ui/node_modules"
chown -R nobody: "$work/tree"
git -C "$work/tree" -c safe.directory='*' ls-files --error-unmatch src/main.cpp >/dev/null

status=0
env -u SUDO_UID HOME="$work" bash "$work/tree/scripts/check-format.sh" >"$work/out" 2>&1 || status=$?
if [ "$status" -eq 0 ]; then
  echo "FAIL: check-format.sh passed where git could not list the files: $(cat "$work/out")" >&2
  exit 1
fi
grep -q 'git cannot list' "$work/out" || { echo "FAIL: check-format.sh failed for another reason: $(cat "$work/out")" >&2; exit 1; }
echo "check-format: ok"
