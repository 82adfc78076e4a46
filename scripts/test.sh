#!/usr/bin/env bash
# Builds the library, the client and the tests under the default, asan and
# tsan presets and runs every test on each; then builds the library alone
# (library-only preset: no embedded client) and runs the tests that need no
# client, among them the check that it takes none of the client's packages;
# last, runs each fuzz target for 30 seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 4)
status=0
for preset in default asan tsan library-only; do
    echo "== ${preset}: configure and build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    echo "== ${preset}: test"
    if ! ctest --preset "$preset" -j "$jobs" --timeout 600; then
        status=1
    fi
done

echo "== fuzz: every target for 30 seconds"
if ! bash scripts/fuzz.sh 30; then
    status=1
fi
exit $status
