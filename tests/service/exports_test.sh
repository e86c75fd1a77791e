#!/bin/sh
# libpindrel.so exports the public API and nothing else: the members of clsCheckMa, the
# outcome functions and the C interface. Usage: exports_test.sh LIBRARY
set -eu
library=$1
exports=$(nm -D --defined-only "$library" | awk '{ $1 = ""; $2 = ""; sub(/^  /, ""); print }' |
  c++filt)
status=0
unexpected=$(printf '%s\n' "$exports" | grep -v -E \
  '^(pindrel::clsCheckMa::|pindrel::(FunctionLabel|RefusalLabel|ReadProcessCounters)\(|pindrel_[a-z_]+$)' ||
  true)
if [ -n "$unexpected" ]; then
  echo "exported beyond the public API:" >&2
  printf '%s\n' "$unexpected" >&2
  status=1
fi
for wanted in 'pindrel::clsCheckMa::Reply(' 'pindrel::clsCheckMa::LastOutcome() const' \
  'pindrel::ReadProcessCounters()' pindrel_create pindrel_reply pindrel_outcome \
  pindrel_settings_failure pindrel_read_counters pindrel_free pindrel_destroy; do
  if ! printf '%s\n' "$exports" | grep -q -F -e "$wanted"; then
    echo "not exported: $wanted" >&2
    status=1
  fi
done
exit $status
