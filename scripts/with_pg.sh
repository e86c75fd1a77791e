#!/usr/bin/env bash
# Runs a command with a throwaway PostgreSQL server (scripts/pg.sh) around it: the server's
# settings are in the command's environment (PINDREL_TEST_PG_*, ODBCSYSINI), and the server
# is stopped when the command ends, also when it fails. Exits with the command's status.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

pg_dir=$(mktemp -d "${TMPDIR:-/tmp}/pindrel-pg.XXXXXX")
trap '"$here/pg.sh" stop "$pg_dir" || echo "with_pg.sh: could not stop the server in $pg_dir" >&2' EXIT
"$here/pg.sh" start "$pg_dir"
# shellcheck source=/dev/null
source "$pg_dir/env"

status=0
"$@" || status=$?
exit "$status"
