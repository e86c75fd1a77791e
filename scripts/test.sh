#!/usr/bin/env bash
# Runs the whole suite from the build folder given as $1, against a throwaway PostgreSQL
# server that lives as long as the run. Exits with ctest's status.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/with_pg.sh" ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
