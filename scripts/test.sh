#!/usr/bin/env bash
# Builds the library, the client and the tests under the default and the
# asan presets and runs every test on both.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 4)
status=0
for preset in default asan; do
    echo "== ${preset}: configure and build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    echo "== ${preset}: test"
    if ! ctest --preset "$preset" -j "$jobs" --timeout 600; then
        status=1
    fi
done
exit $status
