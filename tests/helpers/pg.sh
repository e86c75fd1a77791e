# Shell helpers for the PostgreSQL server of the test run (scripts/with_pg.sh sets
# PINDREL_TEST_PG_*; source this file).

pg_part() {  # the value of key $1 in the harness's ODBC string
  tr ';' '\n' <<<"$PINDREL_TEST_PG_CONNECTION" | awk -F= -v k="$1" 'toupper($1) == k { print $2 }'
}

pg_psql() {  # psql on the test database, stopping at the first error
  PGPASSWORD=$PINDREL_TEST_PG_PASSWORD psql -q -X -v ON_ERROR_STOP=1 -h "$(pg_part SERVER)" \
    -p "$(pg_part PORT)" -U "$PINDREL_TEST_PG_USER" -d "$(pg_part DATABASE)" "$@"
}

pg_sql() {  # pg_sql SQL: runs it, printing nothing
  pg_psql -c "$1" >/dev/null
}

pg_rows() {  # pg_rows SQL: prints the result rows, fields separated by "|"
  pg_psql -A -t -c "$1"
}
