#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need,
# when any is missing.  Runs apt-get update once, then apt-get install -y, as
# root or through sudo.
set -euo pipefail

PACKAGES=(
    build-essential g++ cmake ninja-build pkg-config
    libsqlite3-dev            # the embedded client's SQL engine
    libmpfr-dev libgmp-dev    # correctly rounded functions of the number routines
    libsodium-dev             # password hashing of database users
    tzdata                    # time zones: the client reads the system's zone files
    libgtest-dev libgmock-dev # tests
    libbenchmark-dev libboost-dev      # benchmarks and their peers
    libsoci-dev libsqlitecpp-dev valgrind  # benchmark peers; instruction counts
    clang libclang-rt-14-dev  # fuzz targets (libFuzzer with the sanitizers)
    sqlite3 git ca-certificates
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    SUDO=()
elif command -v sudo >/dev/null 2>&1; then
    SUDO=(sudo)
else
    echo "setup.sh: missing packages (${missing[*]}) and neither root nor sudo" >&2
    exit 1
fi

echo "setup.sh: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
