#!/usr/bin/env bash
# `make run`: builds a ready demo environment in ./demo (settings, centre key, an embedded
# SQLite seal database with one account) and serves a round of requests through
# `pindrel reply`: GETKEY, CHECKMA with a code from `pindrel mima`, UpdateZPGL, ISEXISTZPID
# and an unknown function.
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
pindrel="$top/$build/pindrel"
demo="$top/demo"

rm -rf "$demo"
mkdir -p "$demo/windir" "$demo/keys" "$demo/data"
export PINDREL_WINDIR="$demo/windir" PINDREL_MODULE_DIR="$demo" PINDREL_DATADIR="$demo/data"
export PINDREL_DRIVES="$demo/drives" PINDREL_COMPONENT_DIR="$top/$build/components"

cat > "$demo/seal.ini" <<INI
[DATABASESET]
BASEMODE=ACCESS
[SQLSERVER]
SEALBASE=seal
[BANKPARAM]
CHEQUENOLENGTH=8
[MIMASYSTEM]
KEYPATH=$demo/keys
MIMA=0
INI
# A demo centre key: 64 characters after the key transformation.
printf '%s\r\n' "0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef" > "$demo/keys/vrk.dat"

"$pindrel" db init
sqlite3 "$demo/data/seal.db" "INSERT INTO ZL (ZHDM, ACCNO, ACCNAME, YJKNUMBER, WDH) VALUES (1001, '201000000001', '示例账户', 'K0001', '1');"

ask() {  # ask TITLE REQUEST
  printf '\n== %s\n' "$1"
  printf '%s' "$2" | "$pindrel" reply
}
call() {  # call FUNCTION PARAMS-XML
  printf '<REQUEST><FILELIST/><CALLFUNC><COM NAME="demo" FUNCTION="%s"><PARAMLIST>%s</PARAMLIST></COM><RETURN><VALUE/><ERROR><MESSAGE/></ERROR></RETURN></CALLFUNC></REQUEST>' "$1" "$2"
}

ask "GETKEY" "$(call GETKEY '')"
code=$("$pindrel" mima --zh 201000000001 --zhdm 1001 --zph 00001234 --zplx 3)
zpma=${code: -6}
ask "CHECKMA with the code from pindrel mima ($zpma)" \
  "$(call CHECKMA "<ZH>201000000001</ZH><ZHDM>1001</ZHDM><ZPH>00001234</ZPH><ZPLX>3</ZPLX><ZPMA>$zpma</ZPMA>")"
ask "CHECKMA with a wrong code" \
  "$(call CHECKMA "<ZH>201000000001</ZH><ZHDM>1001</ZHDM><ZPH>00001234</ZPH><ZPLX>3</ZPLX><ZPMA>000000</ZPMA>")"
ask "UpdateZPGL registering 00001234 to 00001236" \
  '<?xml version="1.0" encoding="GB2312"?><REQUEST><FILELIST/><CALLFUNC><COM NAME="demo" FUNCTION="UpdateZPGL"><PARAMLIST><PARAM Accno="201000000001"/><PARAM CheckNoF="00001234"/><PARAM CheckNoL="00001236"/><PARAM PzTypeNo="3"/><PARAM OpCode="0001"/><PARAM SHHY="01"/><PARAM OpDate="2026-12-22"/><PARAM OpTime="09:30:00"/></PARAMLIST></COM></CALLFUNC></REQUEST>'
ask "ISEXISTZPID over 00001235 to 00001240" \
  "$(call ISEXISTZPID '<CheckNoBegin>00001235</CheckNoBegin><CheckNoEnd>00001240</CheckNoEnd>')"
ask "An unknown function" "$(call CHECK '')"
