#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang-16 into the folder given as $1 (default
# build/fuzz) and runs each of them for FUZZ_SECONDS (default 45) at the same time, starting
# from its seed corpus in fuzz/corpus/NAME (which holds the regression cases of earlier
# findings too). New inputs go to BUILD/corpus/NAME, never into the source tree. Fails when a
# target reports anything; the input that caused it is left in BUILD/findings/ and should be
# added to fuzz/corpus/NAME once fixed. Prints runs and corpus sizes per target.
set -euo pipefail
build=${1:-build/fuzz}
seconds=${FUZZ_SECONDS:-45}
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
targets=(reply profile numbers messages)

CC=clang-16 CXX=clang++-16 cmake -S "$root" -B "$build" -DPINDREL_FUZZ=ON \
  ${CI:+-DPINDREL_WERROR=ON} >/dev/null
cmake --build "$build" -j "$(nproc)"

mkdir -p "$build/findings"
export PINDREL_COMPONENT_DIR="$(cd "$build" && pwd)/components"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t"
  "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$t-" \
    "$build/corpus/$t" "$root/fuzz/corpus/$t" >"$build/fuzz_$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if ! wait "${pids[$i]}"; then
    failed=1
    echo "fuzz_$t: FINDING (see $build/fuzz_$t.log and $build/findings/)" >&2
    grep -E -A3 "oracle broken|ERROR:" "$build/fuzz_$t.log" | head -20 >&2 || true
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/fuzz_$t.log")
  seeds=$(find "$root/fuzz/corpus/$t" -type f | wc -l)
  corpus=$(find "$build/corpus/$t" -type f | wc -l)
  cov=$(grep -o 'cov: [0-9]*' "$build/fuzz_$t.log" | tail -n 1)
  echo "fuzz_$t: ${runs:-?} runs in ${seconds}s, ${cov:-cov: ?}, seeds $seeds, corpus now $((seeds + corpus)) inputs"
done
exit "$failed"
