#!/usr/bin/env bash
# Memory of the running player with the built-in station database: starts the built program on
# a virtual display with an empty configuration folder, lets it settle, and prints its resident
# and peak memory. Usage: bench/player/run-player-memory.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
settle=${2:-5}
config=$(mktemp -d)
display=:$(( 150 + RANDOM % 50 ))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$config"' EXIT
sleep 1
start=$(date +%s.%N)
DISPLAY=$display XDG_CONFIG_HOME=$config SDL_AUDIODRIVER=dummy "$build/app/tunelark" &
app=$!
sleep "$settle"
rss=$(awk '/VmRSS/ {print $2}' "/proc/$app/status")
hwm=$(awk '/VmHWM/ {print $2}' "/proc/$app/status")
cpu=$(awk '{print ($14 + $15) / 100}' "/proc/$app/stat")
kill -TERM "$app"
wait "$app" || true
printf 'resident after %ss: %d MB, peak: %d MB, CPU seconds used: %s\n' \
    "$settle" $((rss / 1024)) $((hwm / 1024)) "$cpu"
