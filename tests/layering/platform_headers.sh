#!/usr/bin/env bash
# Fails, naming each offending line, when a file under $1/src or $1/tests outside src/platform
# includes a header of a library the platform layer wraps: the database, XML, character-set
# and dynamic-loading libraries are reached only through src/platform. (Other libraries, such
# as the HTTP host's own, are not on the list.)
set -euo pipefail
root=${1:?usage: platform_headers.sh ROOT}
headers='sqlite3\.h|sqlite3ext\.h|sql\.h|sqlext\.h|sqltypes\.h|sqlucode\.h|pugixml\.hpp|pugiconfig\.hpp|iconv\.h|dlfcn\.h|expat\.h|expat_external\.h'
cd "$root"
folders=()
for f in src tests; do [ -d "$f" ] && folders+=("$f"); done
found=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($headers)[>\"]" \
  --include='*.h' --include='*.hpp' --include='*.c' --include='*.cc' --include='*.cpp' \
  "${folders[@]}" | grep -v '^src/platform/' | grep -v '^tests/layering/fixture/' || true)
if [ -n "$found" ]; then
  echo "platform library headers included outside src/platform:" >&2
  echo "$found" >&2
  exit 1
fi
