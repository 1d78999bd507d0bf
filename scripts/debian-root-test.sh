#!/usr/bin/env bash
# Installs the package into a fresh Debian 12 root and plays a loopback station there.
# Not run by CI: needs root, network access to the Debian archive, debootstrap, and
# python3 + ffmpeg on the host (for the loopback station).
# Usage: scripts/debian-root-test.sh [package/tunelark_*.deb]   (ROOT_DIR to choose the tree)
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(realpath "${1:-$(ls package/tunelark_*.deb | head -1)}")
root=${ROOT_DIR:-/var/tmp/tunelark-bookworm-root}
port=${PORT:-18931}
work=$(mktemp -d)
mounted=()
cleanup() {
  [[ -n ${server_pid:-} ]] && kill "$server_pid" 2>/dev/null || true
  # Processes of the tree may still be closing their files: fall back to a lazy unmount.
  for ((i=${#mounted[@]}-1; i>=0; i--)); do
    umount "${mounted[$i]}" 2>/dev/null || umount -l "${mounted[$i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

if [[ ! -x $root/usr/bin/apt-get ]]; then
  echo "== debootstrap bookworm into $root"
  debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
fi
for fs in proc sys dev dev/pts; do
  mount --bind "/$fs" "$root/$fs" && mounted+=("$root/$fs")
done
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
echo "== apt install ./$(basename "$deb")"
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
chroot "$root" env DEBIAN_FRONTEND=noninteractive sh -c \
  "cd /tmp && apt-get install -y -q ./$(basename "$deb") dbus playerctl"

# A loopback ICY station on the host; the chroot shares the host's network.
ffmpeg -loglevel error -f lavfi -i "sine=frequency=1000:duration=4" -b:a 64k -f mp3 "$work/tone.mp3"
cat > "$work/icy.py" <<'PY'
import socketserver, sys
tone = open(sys.argv[1], "rb").read()
META = 4096
def block(title):
    text = ("StreamTitle='%s';" % title).encode()
    n = (len(text) + 15) // 16
    return bytes([n]) + text.ljust(n * 16, b"\0")
class H(socketserver.StreamRequestHandler):
    def handle(self):
        while self.rfile.readline() not in (b"\r\n", b"\n", b""):
            pass
        self.wfile.write(b"ICY 200 OK\r\ncontent-type: audio/mpeg\r\nicy-name: Loopback FM\r\n"
                         b"icy-metaint: 4096\r\n\r\n")
        data = tone * 20
        for i in range(0, len(data), META):
            self.wfile.write(data[i:i + META].ljust(META, b"\0"))
            self.wfile.write(block("Debian Root - Zoë's Song"))
socketserver.ThreadingTCPServer.allow_reuse_address = True
socketserver.ThreadingTCPServer(("127.0.0.1", int(sys.argv[2])), H).serve_forever()
PY
python3 "$work/icy.py" "$work/tone.mp3" "$port" & server_pid=$!
sleep 1

echo "== tunelark --version"
chroot "$root" /usr/bin/tunelark --version
echo "== tunelark http://127.0.0.1:$port/live"
chroot "$root" env QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME=/tmp/cfg \
  dbus-run-session -- sh -c "
    mkdir -p -m 700 /tmp/xdg-runtime && export XDG_RUNTIME_DIR=/tmp/xdg-runtime
    /usr/bin/tunelark http://127.0.0.1:$port/live & pid=\$!
    for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do
      sleep 1
      [ \"\$(playerctl -p tunelark status 2>/dev/null)\" = Playing ] && break
    done
    echo \"status: \$(playerctl -p tunelark status)\"
    echo \"metadata: \$(playerctl -p tunelark metadata --format '{{artist}} | {{title}} | {{xesam:url}}')\"
    kill \$pid; wait \$pid; echo \"exit: \$?\""
