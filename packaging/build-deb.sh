#!/usr/bin/env bash
# Installs what is missing, builds the release program and makes the Debian
# package build/package/arkvale_<version>_<arch>.deb (or in the folder given).
#
#   bash packaging/build-deb.sh [BUILD_DIR]
#   sudo apt install ./build/package/arkvale_0.1.0_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/package}
bash scripts/install-deps.sh
# Every option that changes the program is set, so that a reused build folder
# cannot turn the package into a test or development build.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DARKVALE_BUILD_TESTS=OFF -DARKVALE_BUILD_BENCH=OFF \
  -DARKVALE_WEBDRIVER=OFF -DARKVALE_DEV_SERVER=OFF -DARKVALE_SANITIZE=
cmake --build "$build" -j"${ARKVALE_JOBS:-$(nproc)}"
rm -f "$build"/arkvale_*.deb
(cd "$build" && cpack -G DEB)
ls "$build"/arkvale_*.deb
