#!/usr/bin/env bash
# The player's DAB figures in one run:
#  1. tunelark_dab_player_bench: "Europe TDAB" scan with 5C and 12B mapped to the recordings,
#     one block without a source (passed over as the player does / polled as a bare tuner),
#     and click -> first audible DAB+ sample through the playback controller.
#  2. CPU of the whole player (the window under Xvfb, SDL's dummy audio driver) playing one DAB+
#     service for DURATION seconds, against dablin decoding the same service of the same
#     recording to PCM for the same time (dablin is installed with apt-get when missing).
#  3. With SCREENSHOTS=1: the window test's screenshots (scanner panel, DAB Radio folder, DAB+
#     playing with label and signal, Pictures Only) into bench/dab/screenshots.
#
#   bench/dab/run-player-dab-bench.sh
#
# Environment: BUILD_DIR (default build), DAB_RECORDINGS (folder with ensemble-a.eti and
# ensemble-b.eti; default ../shared/fixtures/dab when present, else the cut test fixtures),
# SID (default 0xD6F1, HE-AAC v1 of ensemble B), DURATION (default 60).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
SID=${SID:-0xD6F1}
DURATION=${DURATION:-60}
if [[ -z ${DAB_RECORDINGS:-} && -f $ROOT/../shared/fixtures/dab/ensemble-b.eti ]]; then
    DAB_RECORDINGS=$ROOT/../shared/fixtures/dab
fi
if [[ -n ${DAB_RECORDINGS:-} ]]; then
    export DAB_RECORDINGS
    ETI=$DAB_RECORDINGS/ensemble-b.eti
else
    ETI=$ROOT/tests/fixtures/dab/ensemble-b-315.eti
fi

command -v dablin >/dev/null ||
    env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends dablin
cmake --build "$BUILD_DIR" --target tunelark tunelark_dab_player_bench -j2 >/dev/null

echo "== scan, empty block, click to first audio"
SDL_AUDIODRIVER=dummy "$BUILD_DIR/bench/dab/tunelark_dab_player_bench" 2>/dev/null | grep -E "^BM_|^Benchmark"

WORK=$(mktemp -d)
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT

# CPU seconds (user + system, all threads) of a process so far.
cpu_of() {
    awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$1/stat"
}

# The player's configuration: the recording on 12B, the service list with the one service (the
# 36-byte record as a scan stores it) and that service as the last station, opened at start.
CONFIG=$WORK/config/Olvek/Tunelark
mkdir -p "$CONFIG"
printf '[Options]\nPaced=1\nLoop=1\n[Sources]\n12B=%s\n' "$ETI" >"$CONFIG/rtkdab.ini"
python3 - "$CONFIG/dabradio.dat" "$SID" <<'PY'
import struct, sys
services = {0xD6F1: (7, 63, "Café Zürich", 0, 54, 0, 1, 2), 0xD7A2: (20, 63, "Pictures Only", 54, 88, 0, 1, 1)}
sid = int(sys.argv[2], 16)
sub, ascty, name, start, size, option, eep, protect = services[sid]
record = struct.pack("<BBBBI16sHHBBBBi", sub, ascty, 0, 1, sid, name.encode()[:16], start, size,
                     option, eep, protect, 0, 225648)
open(sys.argv[1], "wb").write(record)
PY
printf '[General]\nLastStation=DAB Service|DAB:0||\n' >"$CONFIG/tunelark.ini"

echo "== CPU for ${DURATION} s of $SID"
# A free display of our own: Xvfb picks it and writes its number.
Xvfb -displayfd 3 -screen 0 1280x800x24 3>"$WORK/display" >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 50); do [[ -s $WORK/display ]] && break; sleep 0.1; done
DISPLAY_NUMBER=$(cat "$WORK/display")
XDG_CONFIG_HOME=$WORK/config TUNELARK_RTKDAB_CONFIG=$CONFIG/rtkdab.ini DISPLAY=":$DISPLAY_NUMBER" \
    SDL_AUDIODRIVER=dummy "$BUILD_DIR/app/tunelark" >"$WORK/player.log" 2>&1 &
PLAYER=$!
PIDS+=("$PLAYER")
sleep 5 # start-up, tune, first data
start=$(cpu_of "$PLAYER")
sleep "$DURATION"
player_cpu=$(awk -v a="$(cpu_of "$PLAYER")" -v b="$start" 'BEGIN { printf "%.2f", a - b }')
kill "$PLAYER"

# dablin reads its input at the broadcast's pace: enough copies of the recording for the time.
copies=$(((DURATION + 10) * 1000 / ($(stat -c %s "$ETI") / 6144 * 24) + 1))
for ((i = 0; i < copies; ++i)); do cat "$ETI"; done >"$WORK/input.eti"
dablin -s "$SID" -p "$WORK/input.eti" >/dev/null 2>"$WORK/dablin.log" &
DABLIN=$!
PIDS+=("$DABLIN")
sleep 5
start=$(cpu_of "$DABLIN")
sleep "$DURATION"
dablin_cpu=$(awk -v a="$(cpu_of "$DABLIN")" -v b="$start" 'BEGIN { printf "%.2f", a - b }')
kill "$DABLIN"

printf 'player (window, engine, tuner library): %s s CPU in %s s (%.1f %%)\n' "$player_cpu" \
    "$DURATION" "$(awk -v c="$player_cpu" -v d="$DURATION" 'BEGIN { print 100 * c / d }')"
printf 'dablin (decode to PCM):                 %s s CPU in %s s (%.1f %%)\n' "$dablin_cpu" \
    "$DURATION" "$(awk -v c="$dablin_cpu" -v d="$DURATION" 'BEGIN { print 100 * c / d }')"

if [[ ${SCREENSHOTS:-0} == 1 ]]; then
    cmake --build "$BUILD_DIR" --target tunelark_ui_tests -j2 >/dev/null
    mkdir -p "$ROOT/bench/dab/screenshots"
    TUNELARK_SCREENSHOTS=$ROOT/bench/dab/screenshots SDL_AUDIODRIVER=dummy \
        xvfb-run -a -s "-screen 0 1280x800x24" "$BUILD_DIR/tests/ui/tunelark_ui_tests" \
        --gtest_filter='DabWindow*'
fi
