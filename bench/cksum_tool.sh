#!/usr/bin/env bash
# The cksum stand-in (algorithm 3, CRC-32) against the host's GNU cksum (its
# default CRC) on the same 1 GiB file, run alternately in one sandbox. Prints
# both times (median and best of the runs) and
# "RATIO cksum-tool <stand-in median / GNU median>".
set -euo pipefail
standin="$BENCH_BIN/cksum-standin"
gnu=/usr/bin/cksum
runs=${CKSUM_BENCH_RUNS:-9}
file=/tmp/cksum-bench.bin

"$gnu" --version | grep -q GNU || {
    echo "cksum_tool.sh: $gnu is not GNU cksum" >&2
    exit 1
}
head -c $((1 << 30)) /dev/urandom >"$file"

# Appends the nanoseconds of one run to the array named first; the output is
# discarded, a failure stops the benchmark.
time_into() {
    local -n times=$1
    shift
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    times+=($((end - start)))
}

# Median and minimum of the arguments, in seconds.
stats() {
    printf '%s\n' "$@" | sort -n | awk '{t[NR] = $1}
        END {printf "%.4f %.4f\n", t[int((NR + 1) / 2)] / 1e9, t[1] / 1e9}'
}

"$standin" -o 3 "$file" >/dev/null
"$gnu" "$file" >/dev/null
standin_times=()
gnu_times=()
for ((i = 0; i < runs; i++)); do
    time_into standin_times "$standin" -o 3 "$file"
    time_into gnu_times "$gnu" "$file"
done
read -r standin_median standin_min < <(stats "${standin_times[@]}")
read -r gnu_median gnu_min < <(stats "${gnu_times[@]}")
echo "cksum-standin -o 3, 1 GiB: median ${standin_median} s, best ${standin_min} s ($runs runs)"
echo "GNU cksum, 1 GiB:          median ${gnu_median} s, best ${gnu_min} s ($runs runs)"
awk -v a="$standin_median" -v b="$gnu_median" 'BEGIN {printf "RATIO cksum-tool %.3f\n", a / b}'
rm -f "$file"
