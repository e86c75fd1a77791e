#!/usr/bin/env bash
# `make bench`: runs every benchmark program of the build folder given as $1 against a
# throwaway PostgreSQL server (scripts/pg.sh) that lives as long as the run. Programs that
# were not built are left out; the exit status is that of the first program that failed.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)

pg_dir=$(mktemp -d "${TMPDIR:-/tmp}/pindrel-pg.XXXXXX")
trap '"$here/pg.sh" stop "$pg_dir" || echo "bench.sh: could not stop the server in $pg_dir" >&2' EXIT
"$here/pg.sh" start "$pg_dir"
# shellcheck source=/dev/null
source "$pg_dir/env"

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
exit "$status"
