#!/usr/bin/env bash
# Runs the whole suite from the build folder given as $1.
set -euo pipefail
build=${1:-build}
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
