#!/usr/bin/env bash
# Builds the library and the demo, makes a database with a user in a
# temporary folder, and runs the demo against it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc 2>/dev/null || echo 4)" --target demo nuvadmin nuv_client

out=build/default/out
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
db="$work/demo.db"
password="demo-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"
printf '%s\n' "$password" | "$out/nuvadmin" create-user "$db" demo
KESVESK_DEMO_PASSWORD="$password" "$out/demo" "$db" demo
