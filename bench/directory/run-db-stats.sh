#!/usr/bin/env bash
# Times `tunelark-db stats` on the built-in database (62,940 nodes) and on a one-station file:
# the difference is what reading and loading the large file costs.
# Usage: bench/directory/run-db-stats.sh [BUILD_DIR] [RUNS]
set -euo pipefail
BUILD=${1:-build}
RUNS=${2:-20}
DB_TOOL="$BUILD/tools/tunelark-db/tunelark-db"
BIG="$BUILD/resources/stations.db"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '<stations><item name="One" url="http://127.0.0.1/"/></stations>\n' > "$work/one.xml"
"$DB_TOOL" import "$work/one.xml" "$work/one.db" > /dev/null

# CPU time (user + system) per run in ms: steady even while other work loads the machine.
mean_ms() {
    local file=$1 cpu
    "$DB_TOOL" stats "$file" > /dev/null # warm the page cache
    TIMEFORMAT='%3U %3S'
    cpu=$( { time (for ((i = 0; i < RUNS; i++)); do "$DB_TOOL" stats "$file" > /dev/null; done); } 2>&1 )
    awk -v u="${cpu% *}" -v s="${cpu#* }" -v n="$RUNS" 'BEGIN { printf "%.1f", (u + s) * 1000 / n }'
}

big=$(mean_ms "$BIG")
small=$(mean_ms "$work/one.db")
echo "tunelark-db stats, CPU time per run, mean of $RUNS runs"
echo "  $(stat -c %s "$BIG") bytes, $("$DB_TOOL" stats "$BIG" | tr '\n' ' ')"
echo "  large file: $big ms, one-station file: $small ms, difference: $(awk -v a="$big" -v b="$small" 'BEGIN { printf "%.1f", a - b }') ms"
