#!/bin/sh
# CPU seconds, peak RSS and time to first audio for 60 s of a 128 kbit/s MP3 stream served in
# real time on 127.0.0.1, for tunelark-play ("No sound") and, when installed, mpv --ao=null
# and ffplay, then tunelark-play's CPU as a share of mpv's and the dynamic loader's start-up
# work (LD_DEBUG=statistics: libraries loaded, relocations) of both.
# Usage: run-engine-bench.sh BUILD_DIR [SECONDS]
set -eu
# The peer to compare with: Debian's mpv.
if ! command -v mpv >/dev/null; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends mpv >/dev/null || true
fi
BUILD=${1:?build dir}
SECS=${2:-60}
TMP=$(mktemp -d)
trap 'kill $SERVER 2>/dev/null || true; rm -rf "$TMP"' EXIT
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=1000:duration=30" -c:a libmp3lame -b:a 128k "$TMP/a.mp3"
python3 "$(dirname "$0")/../common/paced-stream.py" "$TMP/a.mp3" > "$TMP/port" & SERVER=$!
for i in 1 2 3 4 5 6 7 8 9 10; do [ -s "$TMP/port" ] && break; sleep 0.5; done; URL="http://127.0.0.1:$(cat "$TMP/port")/stream"
echo "tunelark-play:"
/usr/bin/time -o "$TMP/play.time" -f "  cpu %U+%S s, peak RSS %M KB" \
  "$BUILD/tools/tunelark-play/tunelark-play" --nosound --seconds "$SECS" "$URL" | grep first
cat "$TMP/play.time"
if command -v mpv >/dev/null; then
  echo "mpv --ao=null:"
  /usr/bin/time -f "  cpu %U+%S s, peak RSS %M KB" mpv --no-config --ao=null --vo=null \
    --length="$SECS" "$URL" >/dev/null 2>"$TMP/mpv.time" || true
  grep "cpu " "$TMP/mpv.time"
  # A second, short run with timed messages gives the time from opening the address to the
  # start of audio (verbose logging would distort the CPU figure above).
  mpv --no-config --ao=null --vo=null --length=3 --msg-time --msg-level=all=v "$URL" \
    >"$TMP/mpv.log" 2>&1 || true
  awk -F'[][]' '/Opening/ && !open {open = $2} /starting audio playback/ {
      printf "  first audio after %.0f ms\n", ($2 - open) * 1000; exit}' "$TMP/mpv.log"
else
  echo "mpv: not installed"
fi
if command -v ffplay >/dev/null; then
  # ffplay never ends a live stream by itself: stop it after the same time.
  echo "ffplay (SDL dummy audio):"
  SDL_AUDIODRIVER=dummy /usr/bin/time -o "$TMP/ffplay.time" -f "  cpu %U+%S s, peak RSS %M KB" \
    timeout -s INT "$SECS" ffplay -nodisp -loglevel quiet "$URL" >/dev/null 2>&1 </dev/null || true
  cat "$TMP/ffplay.time"
fi
# CPU seconds of a "  cpu U+S s" line.
cpu_of() { sed -n 's/.*cpu \([0-9.]*\)+\([0-9.]*\) s.*/\1 \2/p' "$1" | awk '{print $1 + $2}'; }
if [ -s "$TMP/mpv.time" ] && grep -q "cpu " "$TMP/mpv.time"; then
  awk -v a="$(cpu_of "$TMP/play.time")" -v b="$(cpu_of "$TMP/mpv.time")" \
    'BEGIN { printf "tunelark-play / mpv CPU: %.2f\n", a / b }'
fi
# The loader's work before main: every library a program maps costs relocations and page
# faults at each start.
loader() {
  LD_DEBUG=statistics "$@" >/dev/null 2>"$TMP/ld.txt" || true
  printf '  %s libraries, %s relocations (+%s relative), %s cycles in the loader\n' \
    "$(ldd "$1" | wc -l)" \
    "$(awk '/final number of relocations:/ {print $NF; exit}' "$TMP/ld.txt")" \
    "$(awk '/number of relative relocations/ {print $NF; exit}' "$TMP/ld.txt")" \
    "$(awk '/total startup time in dynamic loader/ {print $(NF-1); exit}' "$TMP/ld.txt")"
}
echo "start-up, tunelark-play:"
loader "$BUILD/tools/tunelark-play/tunelark-play"
if command -v mpv >/dev/null; then
  echo "start-up, mpv:"
  loader "$(command -v mpv)" --version
fi
