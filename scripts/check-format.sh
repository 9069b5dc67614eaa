#!/usr/bin/env bash
# Fails when a tracked C++ file or a page source (TypeScript, CSS) is not formatted
# as .clang-format and ui/.prettierrc.json say. Checks only, never rewrites:
# run `bash scripts/format.sh` to apply the formatting.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
# Listed first, so that a git that cannot read the repository (no .git, another
# user's checkout) fails the check instead of leaving no file to check.
tracked=$(git ls-files '*.cpp' '*.hpp' '*.h' '*.cc') || {
  echo "Formatting check failed: git cannot list the tracked C++ files." >&2
  exit 1
}
cpp=()
[ -z "$tracked" ] || mapfile -t cpp <<<"$tracked"
if ((${#cpp[@]})); then
  clang-format --dry-run --Werror "${cpp[@]}" || status=1
fi
(cd ui && npx --no-install prettier --check --log-level warn src vite.config.ts) || status=1
if ((status)); then
  echo "Formatting check failed: run 'bash scripts/format.sh' and commit the result." >&2
fi
exit "$status"
