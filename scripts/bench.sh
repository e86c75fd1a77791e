#!/usr/bin/env bash
# `make bench`: runs every benchmark program of the build folder given as $1 against a
# throwaway PostgreSQL server (scripts/with_pg.sh) that lives as long as the run, then the HTTP
# load of bench/load.sh, then prints one summary table of the figures that have a target, also
# kept in $1/bench-results.tsv (a header line, then name, value, target, met). Programs that
# were not built are left out; the exit status is that of the first program that failed.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)

# The PostgreSQL benchmarks need a server: run again inside a throwaway one.
if [ -z "${PINDREL_TEST_PG_CONNECTION:-}" ]; then
  exec "$here/with_pg.sh" "$0" "$build"
fi

build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
if [ "$build_type" = "Debug" ]; then
  echo "bench.sh: $build is a Debug build; its figures would mean nothing (configure it with" \
    "-DCMAKE_BUILD_TYPE=RelWithDebInfo or Release)" >&2
  exit 1
fi

results=$(cd "$build" && pwd)/bench-results.tsv
printf 'name\tvalue\ttarget\tmet\n' >"$results"
export PINDREL_BENCH_RESULTS=$results

status=0
for name in components_bench config_bench data_bench checkma_bench register_bench session_bench xml_bench metrics_bench; do
  # Beside `pindrel` or in bench/; never one of the sanitizer or fuzz builds inside $build.
  program=
  for candidate in "$build/$name" "$build/bench/$name"; do
    if [ -x "$candidate" ]; then
      program=$candidate
      break
    fi
  done
  if [ -z "$program" ]; then
    echo "bench.sh: $name is not built in $build; skipped"
    continue
  fi
  echo
  echo "== $name"
  if ! "$program"; then
    echo "bench.sh: $name failed" >&2
    [ "$status" -ne 0 ] || status=1
  fi
done
echo
echo "== load (bench/load.sh)"
if ! "$here/../bench/load.sh" "$build"; then
  echo "bench.sh: bench/load.sh failed" >&2
  [ "$status" -ne 0 ] || status=1
fi

echo
echo "== summary (also in $results)"
column -t -s $'\t' "$results"
exit "$status"
