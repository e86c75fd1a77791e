#!/usr/bin/env bash
# Runs the suite from the build folder given as $1, against a throwaway PostgreSQL server
# that lives as long as the run. Further arguments go to ctest in place of the default
# `-LE slow`, which leaves out the tests labelled slow (.ci/run runs them with `-L slow`).
# Exits with ctest's status.
set -euo pipefail
build=${1:-build}
shift || true
select=("$@")
[ ${#select[@]} -gt 0 ] || select=(-LE slow)
here=$(cd "$(dirname "$0")" && pwd)
# Failures the tests provoke are written to c:\errorpath; drive letters of tests that name
# none of their own stay in the build folder instead of the machine's.
export PINDREL_DRIVES=${PINDREL_DRIVES:-$(cd "$build" && pwd)/test-drives}
exec "$here/with_pg.sh" ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 \
  "${select[@]}"
