#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build, one after the other, each for a bounded
# time under AddressSanitizer + UndefinedBehaviorSanitizer, starting from the
# committed seeds (fuzz/corpus/<target>) and from what earlier runs in the same
# build folder found (<build>/fuzz-corpus/<target>). A finding stops the run
# with its input saved as <build>/fuzz-artifacts/<target>-crash-… ; rerun it
# with `<build>/fuzz/<target> <that file>`.
#
#   bash fuzz/run.sh BUILD_DIR SECONDS_PER_TARGET [TARGET...]
set -euo pipefail
build=${1:?build folder}
seconds=${2:?seconds per target}
shift 2
here=$(cd "$(dirname "$0")" && pwd)

targets=("$@")
if ((${#targets[@]} == 0)); then
  for exe in "$build"/fuzz/fuzz_*; do
    [ -x "$exe" ] && [ -f "$exe" ] && targets+=("$(basename "$exe")")
  done
fi
((${#targets[@]})) || { echo "no fuzz targets in $build/fuzz" >&2; exit 1; }

mkdir -p "$build/fuzz-artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for t in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$t"
  mkdir -p "$corpus"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$build/fuzz-artifacts/$t-")
  [ -f "$here/$t.dict" ] && options+=(-dict="$here/$t.dict")
  seeds=()
  [ -d "$here/corpus/$t" ] && seeds+=("$here/corpus/$t")
  log="$build/fuzz-artifacts/$t.log"
  echo "== $t: ${seconds}s"
  if "$build/fuzz/$t" "${options[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "   $execs executions in ${seconds}s, corpus $(find "$corpus" -type f | wc -l) inputs, nothing found"
  else
    status=1
    echo "   FOUND A FAULT (log: $log):"
    grep -E 'fuzz finding|ERROR:|SUMMARY|runtime error|Test unit written| in .*/(src|fuzz)/' "$log" | head -25 | sed 's/^/   /'
  fi
done
exit "$status"
