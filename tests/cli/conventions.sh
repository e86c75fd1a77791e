#!/usr/bin/env bash
# The conventions every subcommand keeps: --version, the "pindrel" prefix of the command line's
# own messages, an unknown subcommand named with the known ones listed, the exit codes, `reply -`,
# the environment checked at start, and `db init` and `mima` refusing a broken configuration.
# Usage: conventions.sh PINDREL COMPONENT_DIR
set -uo pipefail
pindrel=$1
export PINDREL_COMPONENT_DIR=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/pindrel-conv.XXXXXX")
trap 'rm -rf "$work"' EXIT
# shellcheck source=../helpers/requests.sh
source "$(dirname "$0")/../helpers/requests.sh"
use_folders "$work"

seal() {  # seal SEALBASE [extra lines]: writes the module's seal.ini
  printf '[DATABASESET]\r\nBASEMODE=ACCESS\r\n[SQLSERVER]\r\nSERVER=local\r\nSEALBASE=%s\r\n[MIMASYSTEM]\r\nKEYPATH=%s\r\n%b' \
    "$1" "$work/keys" "${2:-}" >"$work/module/seal.ini"
}
seal seal
printf 'K\r\n' >"$work/keys/vrk.dat"
getkey='<REQUEST><FILELIST/><CALLFUNC><COM NAME="t" FUNCTION="GETKEY"><PARAMLIST/></COM><RETURN><VALUE/><ERROR><MESSAGE/></ERROR></RETURN></CALLFUNC></REQUEST>'

expect_status "--version" 0 "pindrel 0." "$pindrel" --version
expect_status "unknown subcommand" 2 'pindrel: unknown subcommand "frob"; the subcommands are reply, db, mima' \
  "$pindrel" frob
expect_status "unknown nested subcommand" 2 'pindrel db: unknown subcommand "frob"; the subcommands are init' \
  "$pindrel" db frob
expect_status "no subcommand" 2 "pindrel: a subcommand is needed" "$pindrel"
expect_status "unknown option carries the prefix" 2 "pindrel mima: The following argument was not expected: --bogus" \
  "$pindrel" mima --bogus
expect_status "help names the environment and exit codes" 0 "PINDREL_DB_COMMAND_TIMEOUT" "$pindrel" --help
expect_status "reply help names its exit codes" 0 "1 the request could not be read" "$pindrel" reply --help

expect_status "reply - reads stdin" 0 "<VALUE>1</VALUE><ERROR><MESSAGE>K</MESSAGE>" \
  bash -c "printf '%s' '$getkey' | '$pindrel' reply -"
expect_status "reply from a file" 0 "<MESSAGE>K</MESSAGE>" bash -c "printf '%s' '$getkey' >'$work/r.xml'; '$pindrel' reply '$work/r.xml'"
expect_status "reply without its file" 1 "pindrel reply: cannot open the request file $work/none.xml" \
  "$pindrel" reply "$work/none.xml"
expect_status "reply answers a failure and still exits 0" 0 "载入网点传输串出错!" bash -c "printf '<x' | '$pindrel' reply"

# A bad environment setting stops every subcommand at start, naming the variable.
expect_status "bad pool size" 2 "pindrel: PINDREL_DB_POOL_IDLE=abc: expected a whole number" \
  env PINDREL_DB_POOL_IDLE=abc "$pindrel" reply -
expect_status "negative pool size" 2 "PINDREL_DB_POOL_IDLE=-5" env PINDREL_DB_POOL_IDLE=-5 "$pindrel" db init
expect_status "unknown code page" 2 "PINDREL_CODEPAGE=KLINGON: is not a code page" \
  env PINDREL_CODEPAGE=KLINGON "$pindrel" reply -
expect_status "credentials file missing" 2 "PINDREL_CREDENTIALS=$work/nothing.ini: names no existing file" \
  env PINDREL_CREDENTIALS="$work/nothing.ini" "$pindrel" reply -
expect_status "credentials file is a folder" 2 "PINDREL_CREDENTIALS=$work: is a folder" \
  env PINDREL_CREDENTIALS="$work" "$pindrel" mima --zh 1 --zhdm 1 --zph 1 --zplx 3

# db init makes the data folder, and no folder a mistyped SEALBASE names.
rmdir "$work/data"
expect_status "db init creates the data folder" 0 "ZPGL: created" "$pindrel" db init
seal "$work/typo/seal.db"
expect_status "db init refuses a missing folder" 1 "The folder $work/typo of the database" "$pindrel" db init
[ -e "$work/typo" ] && { failed=$((failed + 1)); echo "FAIL db init created $work/typo"; }

# mima prints no code from a settings table that did not load.
seal seal '[BANKPARAM]\r\nTOTALACCNO=abc\r\n'
expect_status "mima refuses after a failed settings load" 1 "no code printed" \
  "$pindrel" mima --zh 201000000001 --zhdm 1001 --zph 1 --zplx 3

report
