#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer + ASan + UBSan) and runs each in turn.
#
#   fuzz/run-fuzzers.sh [SECONDS_PER_TARGET] [TARGET...]     (default 180 s; all targets)
#
# Environment: BUILD_DIR (default build-fuzz in the source tree), CORPUS_DIR (default
# $BUILD_DIR/corpus; seeded from tests/fixtures/dab on first use and grown by the runs).
# Crash, leak and timeout inputs land in $BUILD_DIR/artifacts/<target>/; the script exits 1
# when any target found one. Needs: scripts/install-deps.sh --fuzz.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_PER_TARGET=${1:-180}
shift || true
TARGETS=("$@")
[[ ${#TARGETS[@]} -eq 0 ]] && TARGETS=(eti fic pad superframe receiver icy playlist ini xml stationstream json records rtsp frames picture directory)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-fuzz}
CORPUS_DIR=${CORPUS_DIR:-$BUILD_DIR/corpus}

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUNELARK_FUZZ=ON -DTUNELARK_UI=OFF -DBUILD_TESTING=OFF \
    -DTUNELARK_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j2 --target "${TARGETS[@]/#/fuzz_}"

if [[ ! -d $CORPUS_DIR ]]; then
    python3 "$ROOT/fuzz/make-seed-corpus.py" "$CORPUS_DIR"
fi

status=0
for target in "${TARGETS[@]}"; do
    mkdir -p "$CORPUS_DIR/$target" "$BUILD_DIR/artifacts/$target"
    log="$BUILD_DIR/fuzz-$target.log"
    echo "== fuzz_$target: ${SECONDS_PER_TARGET} s, log $log"
    # One process, one job: the machine is shared (-jobs=1 would do the same in a child
    # process whose log lands in the current folder). Leaks are checked after every input.
    if ! "$BUILD_DIR/fuzz/fuzz_$target" "$CORPUS_DIR/$target" -max_total_time="$SECONDS_PER_TARGET" \
        -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$BUILD_DIR/artifacts/$target/" >"$log" 2>&1; then
        status=1
        echo "   FOUND A PROBLEM: see $log and $BUILD_DIR/artifacts/$target/"
    fi
    # The last status line carries runs, coverage and features; the final stats give exec/s.
    grep -E '^#[0-9]+' "$log" | tail -1 || true
    grep -E 'stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' "$log" || true
done
exit $status
