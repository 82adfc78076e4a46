#!/usr/bin/env bash
# Builds the fuzz targets (the `fuzz` preset: clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each for a given time, all at once.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     (default: 30 seconds, every target)
#
# Each target starts from its seed corpus in fuzz/corpus/<target>/ and grows a
# working corpus under build/fuzz/corpus/ (kept between runs).  A finding
# (crash, leak, sanitizer report, a ledger left non-empty) is written to
# build/fuzz/findings/<target>/ and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_sql fuzz_value_text fuzz_value_bytes fuzz_value_codec fuzz_lob_ops fuzz_stmt_ops fuzz_queue_ops fuzz_fetch_ops fuzz_number_core fuzz_datetime_ops fuzz_object_ops fuzz_collection_ops)

bash scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc 2>/dev/null || echo 4)" --target "${targets[@]}"

out=build/fuzz/out
pids=()
for t in "${targets[@]}"; do
    work=build/fuzz/corpus/$t
    findings=build/fuzz/findings/$t
    mkdir -p "$work" "$findings"
    extra=()
    [ -f "fuzz/$t.dict" ] && extra+=("-dict=fuzz/$t.dict")
    echo "== $t: ${seconds}s"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$out/$t" "$work" "fuzz/corpus/$t" -max_total_time="$seconds" \
        -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="$findings/" "${extra[@]}" >"build/fuzz/$t.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    if wait "${pids[$i]}"; then
        echo "== $t: $(grep -m1 -o 'Done [0-9]* runs[^$]*' "build/fuzz/$t.log" || echo done)"
    else
        echo "== $t: FINDING (log build/fuzz/$t.log, input in build/fuzz/findings/$t/)"
        grep -E 'ERROR|SUMMARY|runtime error|input left' "build/fuzz/$t.log" | head -5 || true
        status=1
    fi
done
exit $status
