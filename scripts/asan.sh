#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer into the
# folder given as $1 (default build/asan) and runs the whole suite there, on SQLite and on a
# throwaway PostgreSQL. Any sanitizer report ends the process that made it, so its test fails.
set -euo pipefail
build=${1:-build/asan}
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

cmake -S "$root" -B "$build" -DPINDREL_SANITIZE=address,undefined \
  ${CI:+-DPINDREL_WERROR=ON} >/dev/null
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
exec "$here/test.sh" "$build"
