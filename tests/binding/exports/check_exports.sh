#!/bin/sh
# check_exports.sh TABLE OUTDIR - the exported names of the library and of
# the client modules, against the table of entry points.
set -u
table=$1
out=$2
status=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# "name component" for each row of the table.
sed -n 's/^NUV_ENTRY\(_PAD\)\{0,1\}(\([A-Za-z0-9_]*\), *\([0-9]*\),.*/\2 \3/p' "$table" > "$tmp/rows"
rows=$(wc -l < "$tmp/rows")
if [ "$rows" -ne 276 ]; then
    echo "table has $rows rows, expected 276"
    exit 1
fi
cut -d' ' -f1 "$tmp/rows" | sort > "$tmp/all"

exports() { nm -D --defined-only "$1" | awk '{print $NF}' | sort -u; }

exports "$out/libkesvesk21.so" > "$tmp/lib"
leaked=$(comm -12 "$tmp/all" "$tmp/lib")
if [ -n "$leaked" ]; then
    echo "libkesvesk21.so exports client names:"; echo "$leaked"; status=1
fi
if grep -q '^xaksw' "$tmp/lib"; then
    echo "libkesvesk21.so exports an XA switch record"; status=1
fi

exports "$out/libkesnuv21.so" > "$tmp/data"
missing=$(comm -23 "$tmp/all" "$tmp/data")
if [ -n "$missing" ]; then
    echo "libkesnuv21.so lacks:"; echo "$missing"; status=1
fi

place=0
for name in kescli21 kesnet21 kesobj21 kesgen21 kessec21 kescore21 kesnls21 kesunls21 \
            kessnls21 kesmm21 kestrc21 kesxml21 kesldap21 kesipc21; do
    place=$((place + 1))
    awk -v p="$place" '$2 == p {print $1}' "$tmp/rows" | sort > "$tmp/want"
    exports "$out/lib$name.so" | comm -12 "$tmp/all" - > "$tmp/have"
    if ! cmp -s "$tmp/want" "$tmp/have"; then
        echo "lib$name.so (component $place) does not export exactly its own names:"
        diff "$tmp/want" "$tmp/have" | head -20
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "exports as expected"
exit $status
