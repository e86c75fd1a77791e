#!/usr/bin/env bash
# `make bench`: runs every benchmark program of the build folder given as $1 against a
# throwaway PostgreSQL server (scripts/with_pg.sh) that lives as long as the run, then the HTTP
# load of bench/load.sh. Programs that were not built are left out; the exit status is that
# of the first program that failed.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)

# The PostgreSQL benchmarks need a server: run again inside a throwaway one.
if [ -z "${PINDREL_TEST_PG_CONNECTION:-}" ]; then
  exec "$here/with_pg.sh" "$0" "$build"
fi

status=0
for name in components_bench config_bench data_bench odbc_bench checkma_bench register_bench; do
  program=$(find "$build" -name "$name" -type f -perm -u+x -print -quit)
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
exit "$status"
