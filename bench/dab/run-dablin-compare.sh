#!/usr/bin/env bash
# Speed and CPU of `tunelark-dab decode` (FIC + one DAB+ service + PAD + audio decoding, the
# recording read without pacing) against Debian's dablin on the same recording and service.
#
#   bench/dab/run-dablin-compare.sh [SID]
#
# Environment:
#   BUILD_DIR   build tree with (or for) tunelark-dab        (default: build)
#   ETI         the recording                               (default: ensemble-b.eti from
#               DAB_RECORDINGS=../shared/fixtures/dab when present, else the cut test fixture)
#   SID         the service, also the first argument        (default: 0xD6F1 for ensemble B,
#               0xD13A for ensemble A)
#   REPEAT      play the recording N times in a row (one longer input for both programs;
#               spreads the start-up cost; dablin paces its input, so it takes N x the length)
#   RUNS        runs of tunelark-dab, the one with the least CPU counts   (default 3)
#
# dablin is installed with apt-get when missing. "CPU" is user + system time of the whole
# process (all threads, start-up included); minutes of ensemble = ETI frames x 24 ms.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
RECORDINGS=${DAB_RECORDINGS:-$ROOT/../shared/fixtures/dab}
REPEAT=${REPEAT:-1}
RUNS=${RUNS:-3}

if [[ -z ${ETI:-} ]]; then
    if [[ -f $RECORDINGS/ensemble-b.eti ]]; then
        ETI=$RECORDINGS/ensemble-b.eti
    else
        ETI=$ROOT/tests/fixtures/dab/ensemble-b-315.eti
    fi
fi
SID=${1:-${SID:-}}
if [[ -z $SID ]]; then
    case $(basename "$ETI") in
        ensemble-a*) SID=0xD13A ;; # AAC-LC 48 kHz stereo, 96 kbit/s
        *) SID=0xD6F1 ;;           # HE-AAC v1 (SBR) 48 kHz stereo, 72 kbit/s
    esac
fi

if ! command -v dablin >/dev/null; then
    SUDO=""
    [[ $(id -u) -ne 0 ]] && SUDO="sudo"
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends dablin
fi
TOOL=$BUILD_DIR/app/tunelark-dab
if [[ ! -x $TOOL ]]; then
    [[ -f $BUILD_DIR/CMakeCache.txt ]] ||
        cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DTUNELARK_UI=OFF -DCMAKE_BUILD_TYPE=Release
    cmake --build "$BUILD_DIR" --target tunelark-dab -j2
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
INPUT=$ETI
if [[ $REPEAT -gt 1 ]]; then
    INPUT=$WORK/input.eti
    for ((i = 0; i < REPEAT; ++i)); do cat "$ETI"; done >"$INPUT"
fi
FRAMES=$(($(stat -c %s "$INPUT") / 6144))
MINUTES=$(awk -v f="$FRAMES" 'BEGIN { printf "%.6f", f * 0.024 / 60 }')

# Runs a command with stdout to a file and prints "wall user sys" of the process.
measure() {
    local out=$1
    shift
    local TIMEFORMAT='%R %U %S'
    { time "$@" >"$out" 2>"$out.err"; } 2>&1
}

best_cpu=""
for ((run = 0; run < RUNS; ++run)); do
    read -r wall user sys < <(measure "$WORK/tool.out" "$TOOL" --eti "5C=$INPUT" --fast decode "$SID")
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')
    if [[ -z $best_cpu ]] || awk -v a="$cpu" -v b="$best_cpu" 'BEGIN { exit !(a < b) }'; then
        best_cpu=$cpu
        tool_wall=$wall
        cp "$WORK/tool.out" "$WORK/tool.best"
    fi
done
if ! grep -q '^Decoded ' "$WORK/tool.best"; then
    echo "tunelark-dab decoded nothing:" >&2
    cat "$WORK/tool.best" "$WORK/tool.out.err" >&2
    exit 1
fi
# "Decoded A s of audio (...) in W s: X x real time, CPU C s = ..."
read -r dec_audio dec_wall dec_cpu < <(sed -nE \
    's/^Decoded ([0-9.]+) s of audio .* in ([0-9.]+) s: .* CPU ([0-9.]+) s = .*/\1 \2 \3/p' \
    "$WORK/tool.best")
read -r start_wall start_user start_sys < <(measure "$WORK/help.out" "$TOOL" --help)

read -r dab_wall dab_user dab_sys < <(measure "$WORK/dablin.pcm" dablin -s "$SID" -p "$INPUT")
dab_cpu=$(awk -v u="$dab_user" -v s="$dab_sys" 'BEGIN { print u + s }')
dab_pcm=$(stat -c %s "$WORK/dablin.pcm")
: >"$WORK/dablin.pcm"
head -c $((10 * 6144)) "$ETI" >"$WORK/short.eti"
read -r ds_wall ds_user ds_sys < <(measure "$WORK/short.pcm" dablin -s "$SID" -p "$WORK/short.eti")

SECONDS_OF_ENSEMBLE=$(awk -v m="$MINUTES" 'BEGIN { printf "%.3f", m * 60 }')
echo "Recording: $(basename "$ETI") x $REPEAT = $FRAMES ETI frames = $SECONDS_OF_ENSEMBLE s; service $SID"
grep -E '^Service ' "$WORK/tool.best" || true
echo "dablin PCM output: $dab_pcm bytes (discarded)"
awk -v m="$MINUTES" -v s="$SECONDS_OF_ENSEMBLE" \
    -v tw="$tool_wall" -v tc="$best_cpu" \
    -v pw="$dec_wall" -v pc="$dec_cpu" -v pa="$dec_audio" \
    -v sc="$(awk -v u="$start_user" -v y="$start_sys" 'BEGIN { print u + y }')" \
    -v dw="$dab_wall" -v dc="$dab_cpu" \
    -v dsc="$(awk -v u="$ds_user" -v y="$ds_sys" 'BEGIN { print u + y }')" 'BEGIN {
    printf "%-44s %8s %8s %12s %16s\n", "", "wall s", "CPU s", "x real time", "CPU s / min ens."
    printf "%-44s %8.3f %8.3f %12.1f %16.3f\n", "tunelark-dab decode (whole process)", tw, tc, s / tw, tc / m
    printf "%-44s %8.3f %8.3f %12.1f %16.3f\n", "  tune to last PCM (its own figures)", pw, pc, pa / pw, pc / m
    printf "%-44s %8s %8.3f\n", "  start-up alone (tunelark-dab --help)", "", sc
    printf "%-44s %8.3f %8.3f %12.1f %16.3f\n", "dablin -s SID -p FILE (whole process)", dw, dc, s / dw, dc / m
    printf "%-44s %8s %8.3f\n", "  start-up and 10 frames", "", dsc
    printf "\nCPU per minute of ensemble, tunelark-dab / dablin: %.2f (whole process), %.2f (without start-up)\n",
        tc / dc, (tc - sc) / (dc - dsc > 0 ? dc - dsc : dc)
}'
echo "(dablin paces a recording at the broadcast's rate, so its wall time is the ensemble's length.)"
