#!/usr/bin/env bash
# Formats every tracked C++ file (.clang-format) and the page's TypeScript and CSS
# sources (Prettier, ui/.prettierrc.json) in place.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.hpp' '*.h' '*.cc' | xargs -0 --no-run-if-empty clang-format -i
(cd ui && npx --no-install prettier --write --log-level warn src vite.config.ts)
