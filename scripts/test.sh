#!/usr/bin/env bash
# Runs the whole suite from the build folder given as $1, against a throwaway PostgreSQL
# server (scripts/pg.sh) that lives as long as the run. Exits with ctest's status.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)

pg_dir=$(mktemp -d "${TMPDIR:-/tmp}/pindrel-pg.XXXXXX")
trap '"$here/pg.sh" stop "$pg_dir" || echo "test.sh: could not stop the server in $pg_dir" >&2' EXIT
"$here/pg.sh" start "$pg_dir"
# shellcheck source=/dev/null
source "$pg_dir/env"

status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 || status=$?
exit "$status"
