#!/usr/bin/env bash
# Starts the built player on a virtual display and saves a screenshot of the screen.
# Usage: scripts/screenshot.sh OUT.png [seconds-to-wait] [program arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?output file}
wait_s=${2:-4}
shift $(( $# >= 2 ? 2 : 1 ))
display=:$(( 90 + RANDOM % 100 ))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$app" "$xvfb" 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display SDL_AUDIODRIVER=dummy ./${BUILD_DIR:-build}/app/tunelark "$@" &
app=$!
sleep "$wait_s"
DISPLAY=$display import -window root "$out"
kill -TERM "$app"
wait "$app" || true
