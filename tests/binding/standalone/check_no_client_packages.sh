#!/bin/sh
# check_no_client_packages.sh BUILD_DIR OUT_DIR NINJA - the library built
# without the embedded client takes none of the client's packages: the
# configuration found none of them, no object of the build includes their
# headers, no built file links them, and no client module was built.
set -u
build=$1
out=$2
ninja=$3
status=0
packages='sqlite3|sodium|mpfr|gmp'

found=$(grep -iE "^[A-Za-z_]*(${packages})[A-Za-z_]*[:=]" "$build/CMakeCache.txt")
if [ -n "$found" ]; then
    echo "the configuration looked for a client package:"; echo "$found"; status=1
fi

headers=$("$ninja" -C "$build" -t deps | grep -E "/(${packages})\.h$" | sort -u)
if [ -n "$headers" ]; then
    echo "objects of the build include a client package's header:"; echo "$headers"; status=1
fi

for f in "$out"/*; do
    [ -f "$f" ] || continue
    if readelf -d "$f" 2>/dev/null | grep -E "NEEDED.*lib(${packages})\." >/dev/null; then
        echo "$(basename "$f") links a client package"; status=1
    fi
done

if [ -e "$out/libkesnuv21.so" ] || [ -e "$out/nuvadmin" ]; then
    echo "a client module was built"; status=1
fi
[ -n "$(ls "$out"/libkesvesk21.so* 2>/dev/null)" ] || { echo "the library was not built"; status=1; }
[ "$status" -eq 0 ] && echo "the library takes no client package"
exit $status
