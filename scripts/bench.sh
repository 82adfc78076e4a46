#!/usr/bin/env bash
# Builds the benchmarks (default preset, optimised) and runs every program of
# bench/, each printing its ratios at the end ("ratio <loop> / <reference>").
#
#   scripts/bench.sh                 medians of 9 rounds of every benchmark
#   scripts/bench.sh --rounds N      medians of N rounds
#   scripts/bench.sh --callgrind     instructions per row (or per operation)
#                                    of every loop, counted by callgrind on
#                                    a smaller row count; they repeat exactly
#                                    and serve before/after comparisons on a
#                                    loaded machine
#   scripts/bench.sh ... PROGRAM     only bench_PROGRAM (fetch_bench,
#                                    insert_bench, number_bench, ...)
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=9
mode=time
only=()
while [ $# -gt 0 ]; do
    case "$1" in
        --rounds) rounds="$2"; shift 2 ;;
        --callgrind) mode=callgrind; shift ;;
        -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
        *) only+=("$1"); shift ;;
    esac
done

# KV_BENCH_OUT names a folder of programs built earlier (a copy of
# build/default/out, for before/after runs); without it they are built.
if [ -n "${KV_BENCH_OUT:-}" ]; then
    out="$KV_BENCH_OUT"
else
    bash scripts/setup.sh
    jobs=$(( $(nproc 2>/dev/null || echo 4) < 8 ? $(nproc 2>/dev/null || echo 4) : 8 ))
    cmake --preset default >/dev/null
    targets=()
    for f in bench/*.cpp; do targets+=("bench_$(basename "$f" .cpp)"); done
    cmake --build --preset default -j "$jobs" --target "${targets[@]}" >/dev/null
    out=build/default/out
fi

programs=("${only[@]}")
if [ ${#programs[@]} -eq 0 ]; then
    for f in bench/*.cpp; do programs+=("$(basename "$f" .cpp)"); done
fi

# Instructions per item of one benchmark (its exact name): the program runs
# under callgrind counting from the end of its set-up, once with 1 and once
# with 3 iterations of the loop; the difference is 2 iterations' work, free
# of set-up and of the framework's fixed costs.
instructions() {
    local program="$1" iterations="$2"
    KV_BENCH_ROWS="$rows_small" KV_BENCH_ITERATIONS="$iterations" valgrind --tool=callgrind \
        --instr-atstart=no --callgrind-out-file=/dev/null "$out/bench_$program" \
        --benchmark_filter="^$3(/|\$)" 2>&1 >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p' | tail -1
}
count() {
    local program="$1" name="$2" items="$3" n="$4"
    local one three
    one=$(instructions "$program" "$n" "$name")
    three=$(instructions "$program" $((3 * n)) "$name")
    [ -n "$one" ] && [ -n "$three" ] && awk -v a="$one" -v b="$three" -v n="$items" -v f="$name" \
        'BEGIN { printf "instructions %-36s %10.1f per item\n", f, (b - a) / (2 * n) }'
    return 0
}
rows_small=20000

for p in "${programs[@]}"; do
    echo "== bench_$p"
    if [ "$mode" = time ]; then
        "$out/bench_$p" --benchmark_repetitions="$rounds" --benchmark_report_aggregates_only=true
        continue
    fi
    case "$p" in
        fetch_bench)
            for t in INTEGER NUMBER; do
                for l in sqlite kesvesk-prefetch100 kesvesk-prefetch1 peer-libsqlitecpp peer-libsoci; do
                    count fetch_bench "fetch/$t/$l" "$rows_small" 1
                done
            done ;;
        insert_bench)
            for l in sqlite kesvesk peer-libsqlitecpp peer-libsoci; do
                count insert_bench "insert/$l" "$rows_small" 1
            done ;;
        number_bench)
            for op in add multiply divide compare toText fromText; do
                for s in Number Peer; do count number_bench "${s}_${op}" 100000 100000; done
            done ;;
        stub_bench)
            for l in function-pointer stub stub-word jump; do count stub_bench "call/$l" 1000000 1000000; done ;;
        *) echo "(no instruction count for $p)" ;;
    esac
done
