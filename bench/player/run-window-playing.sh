#!/usr/bin/env bash
# The window playing a station, no visual: starts the built program (offscreen, SDL's dummy
# audio device, a fresh configuration folder) on a 128 kbit/s MP3 stream served in real time
# on 127.0.0.1, lets it settle, then prints the CPU seconds it used over SECONDS and its peak
# resident memory. Goodvibes (a GTK + GStreamer player in Debian) plays the same stream in the
# same run when it is installed (scripts/install-deps.sh --bench).
# Usage: bench/player/run-window-playing.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
BUILD=${1:-build}
SECS=${2:-60}
SETTLE=10
work=$(mktemp -d)
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=1000:duration=30" -c:a libmp3lame \
  -b:a 128k "$work/a.mp3"
python3 "$(dirname "$0")/../common/paced-stream.py" "$work/a.mp3" > "$work/port" & server=$!
for _ in $(seq 20); do [ -s "$work/port" ] && break; sleep 0.5; done
url="http://127.0.0.1:$(cat "$work/port")/stream"

# A process and its descendants (a peer may run under xvfb-run and dbus-run-session).
tree() { echo "$1"; for c in $(ps -o pid= --ppid "$1"); do tree "$c"; done; }
# CPU seconds (user + system) of a process tree.
cpu() {
  local hz; hz=$(getconf CLK_TCK)
  for p in $(tree "$1"); do cat "/proc/$p/stat" 2>/dev/null; done |
    awk -v hz="$hz" '{ sum += $14 + $15 } END { print sum / hz }'
}
# The largest peak resident memory in a process tree, KB.
peak() { for p in $(tree "$1"); do awk '/VmHWM/ {print $2}' "/proc/$p/status" 2>/dev/null; done | sort -n | tail -1; }
# Runs "$@" in the background, measures it after SETTLE seconds for SECS seconds, ends it.
measure() {
  local name=$1; shift
  "$@" > "$work/$name.log" 2>&1 &
  local pid=$!
  sleep "$SETTLE"
  if ! kill -0 "$pid" 2>/dev/null; then echo "$name: ended early"; return; fi
  local before after
  before=$(cpu "$pid"); sleep "$SECS"; after=$(cpu "$pid")
  local hwm; hwm=$(peak "$pid")
  kill -TERM "$pid"; wait "$pid" 2>/dev/null || true
  awk -v n="$name" -v a="$before" -v b="$after" -v s="$SECS" -v m="$hwm" 'BEGIN {
    printf "%s: %.2f s CPU over %d s playing (%.2f s a minute), peak RSS %d MB\n",
      n, b - a, s, (b - a) * 60 / s, m / 1024 }'
}

export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data" \
  measure tunelark "$BUILD/app/tunelark" "$url"
if command -v goodvibes >/dev/null; then
  # Goodvibes needs a display and a session bus; its audio goes to a fake sink.
  XDG_CONFIG_HOME="$work/gv" GST_AUDIO_SINK=fakesink \
    measure goodvibes xvfb-run -a dbus-run-session goodvibes "$url"
else
  echo "goodvibes: not installed (scripts/install-deps.sh --bench)"
fi
