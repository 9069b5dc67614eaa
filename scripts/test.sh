#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: core unit and
# reliability tests (plain, AddressSanitizer + UndefinedBehaviorSanitizer,
# ThreadSanitizer), a bounded run of every fuzz target, the page's tests, the
# end-to-end tests of the real window under Xvfb and the Debian package
# installed, started and removed (as root only).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/install-deps.sh

step() { printf '\n==== %s\n' "$*"; }

step "formatting: C++ (.clang-format) and the page's sources (Prettier) as committed"
bash scripts/check-format.sh
bash tests/package/check_format_test.sh  # and that it fails where git cannot list the files

step "core: build and unit tests; program built for WebDriver"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DARKVALE_WEBDRIVER=ON -DARKVALE_BUILD_BENCH=ON -DARKVALE_WERROR=ON
cmake --build build/test -j"$jobs"
ctest --test-dir build/test --output-on-failure -j"$jobs"

step "core: AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DARKVALE_BUILD_SHELL=OFF -DARKVALE_SANITIZE=address,undefined -DARKVALE_WERROR=ON
cmake --build build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs"

step "core: ThreadSanitizer (concurrency tests)"
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DARKVALE_BUILD_SHELL=OFF -DARKVALE_SANITIZE=thread -DARKVALE_WERROR=ON
cmake --build build/tsan -j"$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan --output-on-failure -L concurrency

step "fuzz: every target for ${ARKVALE_FUZZ_SECONDS:=20} s (clang, AddressSanitizer + UndefinedBehaviorSanitizer)"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DARKVALE_BUILD_FUZZ=ON -DARKVALE_SANITIZE=address,undefined -DARKVALE_BUILD_SHELL=OFF -DARKVALE_BUILD_TESTS=OFF
cmake --build build/fuzz -j"$jobs"
bash fuzz/run.sh build/fuzz "$ARKVALE_FUZZ_SECONDS"

step "page: unit tests"
(cd ui && npm test)

step "end to end: the real window under Xvfb"
ARKVALE_BINARY="$PWD/build/test/arkvale" node --test --test-concurrency=1 tests/e2e/

step "package: build the Debian package, install it, start it, remove it"
ARKVALE_JOBS="$jobs" bash tests/package/package_test.sh build/package
