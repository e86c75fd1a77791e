# Shell helpers of the script-driven tests (source it): a check that counts, and the request
# texts the branches send. A script ends with `report`, whose status is the verdict.
passed=0 failed=0

expect() {  # expect NAME NEEDLE TEXT: TEXT must contain NEEDLE
  if [[ "$3" == *"$2"* ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s: expected %q in:\n%s\n' "$1" "$2" "$3"
  fi
}

expect_same() {  # expect_same NAME WANT GOT: GOT must be WANT exactly
  if [ "$3" = "$2" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s: expected %q, got:\n%s\n' "$1" "$2" "$3"
  fi
}

# expect_status NAME STATUS NEEDLE COMMAND...: COMMAND must exit with STATUS and its output
# (standard output and errors together) contain NEEDLE. The output is left in $last_output.
expect_status() {
  local name=$1 status=$2 needle=$3 rc
  shift 3
  last_output=$("$@" 2>&1)
  rc=$?
  if [ "$rc" -eq "$status" ] && [[ "$last_output" == *"$needle"* ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s: expected status %s and %q, got %s:\n%s\n' "$name" "$status" "$needle" "$rc" \
      "$last_output"
  fi
}

# use_folders WORK: points the service's folders (windir, module, data, drives) into WORK,
# makes them and a keys folder, and clears the settings a developer's shell may have set.
use_folders() {
  unset PINDREL_CREDENTIALS PINDREL_DB_POOL_IDLE PINDREL_CODEPAGE PINDREL_DB_USER_0 \
    PINDREL_DB_PASSWORD_0
  export PINDREL_WINDIR="$1/windir" PINDREL_MODULE_DIR="$1/module" PINDREL_DATADIR="$1/data"
  export PINDREL_DRIVES="$1/drives"
  mkdir -p "$PINDREL_WINDIR" "$PINDREL_MODULE_DIR" "$PINDREL_DATADIR" "$1/keys"
}

report() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

call() {  # call FUNCTION PARAMS-XML: a call message
  printf '<REQUEST><FILELIST/><CALLFUNC><COM NAME="t" FUNCTION="%s"><PARAMLIST>%s</PARAMLIST></COM><RETURN><VALUE/><ERROR><MESSAGE/></ERROR></RETURN></CALLFUNC></REQUEST>' "$1" "$2"
}

register_run() {  # register_run ACCNO FIRST LAST OPCODE OPDATE OPTIME: an UpdateZPGL request
  printf '<?xml version="1.0" encoding="GB2312"?><REQUEST><FILELIST/><CALLFUNC><COM NAME="t" FUNCTION="UpdateZPGL"><PARAMLIST><PARAM Accno="%s"/><PARAM CheckNoF="%s"/><PARAM CheckNoL="%s"/><PARAM PzTypeNo="3"/><PARAM OpCode="%s"/><PARAM SHHY="01"/><PARAM OpDate="%s"/><PARAM OpTime="%s"/></PARAMLIST></COM></CALLFUNC></REQUEST>' "$@"
}
