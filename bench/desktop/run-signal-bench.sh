#!/usr/bin/env bash
# Start-up with a 20 MB settings file (100,000 favourites and 190,000 other sections) and SIGTERM
# while it starts: prints how long the program takes to end after the signal, its CPU time and
# peak memory, over a few runs. Run on an idle machine.
#
#   bench/desktop/run-signal-bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
BUILD=${1:-build}
RUNS=${2:-5}
PROGRAM=$(realpath "$BUILD/app/tunelark")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/Olvek/Tunelark"
python3 - "$WORK/Olvek/Tunelark/tunelark.ini.orig" <<'PY'
import sys
with open(sys.argv[1], 'w') as f:
    f.write('[General]\nVolume=40\n[Favorites]\n')
    for i in range(100000):
        f.write(f'{i}=Station {i}|http://127.0.0.1:9/{i}|desc|\n')
    i = 0
    while f.tell() < 20 * 1024 * 1024:
        f.write(f'[Junk{i}]\nKey=' + 'x' * 100 + '\n')
        i += 1
PY
for delay in 0.3 1.5; do
    for run in $(seq "$RUNS"); do
        cp "$WORK/Olvek/Tunelark/tunelark.ini.orig" "$WORK/Olvek/Tunelark/tunelark.ini"
        XDG_CONFIG_HOME=$WORK QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
            DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
            /usr/bin/time -o "$WORK/time" -f '%U %S %M' "$PROGRAM" >/dev/null 2>&1 &
        pid=$!
        sleep "$delay"
        start=$(date +%s%N)
        pkill -TERM -P "$pid" -x tunelark || true
        wait "$pid" || true
        end=$(date +%s%N)
        read -r user sys rss <"$WORK/time"
        favourites=$(grep -c '^[0-9]*=Station' "$WORK/Olvek/Tunelark/tunelark.ini" || true)
        echo "SIGTERM after ${delay} s: ended $(( (end - start) / 1000000 )) ms later; CPU ${user} s user ${sys} s sys; peak ${rss} KB; favourites kept ${favourites}"
    done
done
