#!/usr/bin/env bash
# Builds the library, the client and the tests under the default and the
# asan presets and runs every test on both; then builds the library alone
# (library-only preset: no embedded client) and runs the tests that need no
# client, among them the check that it takes none of the client's packages.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 4)
status=0
for preset in default asan library-only; do
    echo "== ${preset}: configure and build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    echo "== ${preset}: test"
    if ! ctest --preset "$preset" -j "$jobs" --timeout 600; then
        status=1
    fi
done
exit $status
