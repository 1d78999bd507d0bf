#!/bin/sh
# Self-healing playback: a local live stream that first drops its connection, then stalls
# (connection open, no bytes), then streams on. Prints, for each fault, the time from the fault
# to the player's new request, and every pause of the audio tunelark-play noticed (none printed
# means the buffered audio covered the reconnect).
# Usage: run-reconnect-bench.sh BUILD_DIR
set -eu
BUILD=${1:?build dir}
TMP=$(mktemp -d)
trap 'kill $SERVER 2>/dev/null || true; rm -rf "$TMP"' EXIT
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=1000:duration=30" -c:a libmp3lame -b:a 128k "$TMP/a.mp3"
cat > "$TMP/serve.py" <<'PY'
import socket, sys, threading, time
data = open(sys.argv[1], "rb").read()
rate = 16000  # bytes a second at 128 kbit/s
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 0)); s.listen(4); print(s.getsockname()[1], flush=True)
fault = [None]
def stream(c, seconds):
    at, start = 0, time.monotonic()
    c.sendall(data[:32000]); at = 32000  # a burst on connect, as icecast sends
    while seconds is None or time.monotonic() - start < seconds:
        c.sendall(data[at % len(data):at % len(data) + 4000]); at += 4000
        time.sleep(4000 / rate)
def serve(c, n):
    c.recv(4096)
    now = time.monotonic()
    if fault[0] is not None:
        print("fault %s -> new request after %d ms" % (fault[0][0], (now - fault[0][1]) * 1000), flush=True)
        fault[0] = None
    c.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n")
    try:
        if n == 1:
            stream(c, 4)
            fault[0] = ("drop", time.monotonic())
            c.close()
        elif n == 2:
            stream(c, 4)
            fault[0] = ("stall", time.monotonic())
            time.sleep(10)
            c.close()
        else:
            stream(c, None)
    except OSError:
        pass
n = 0
while True:
    c, _ = s.accept(); n += 1
    threading.Thread(target=serve, args=(c, n), daemon=True).start()
PY
python3 -u "$TMP/serve.py" "$TMP/a.mp3" > "$TMP/server.log" &
SERVER=$!
while [ ! -s "$TMP/server.log" ]; do sleep 0.1; done
PORT=$(head -1 "$TMP/server.log")
SDL_AUDIODRIVER=dummy "$BUILD/tools/tunelark-play/tunelark-play" --nosound --seconds 16 \
  "http://127.0.0.1:$PORT/live" > "$TMP/play.log" 2>&1 || true
tail -n +2 "$TMP/server.log"
grep -E "first audio|audio gap" "$TMP/play.log" || true
if ! grep -q "audio gap" "$TMP/play.log"; then
  echo "audio not interrupted"
fi
