#!/usr/bin/env bash
# The window's memory and start with a hostile update.db: 2.6 million empty stations in one
# folder (62 MB, just under the download limit), or with WIDTH > 0 fewer stations whose
# captions are WIDTH bytes long ("wide records"). Starts the window offscreen with a fresh
# configuration folder, lets it list the root for a while, ends it with SIGTERM and prints the
# peak resident memory (GNU time) and how long it took until the window's list was filled.
# Usage: bench/directory/run-window-huge-db.sh [PROGRAM] [SECONDS] [STATIONS] [WIDTH]
set -euo pipefail
PROGRAM=${1:-build/app/tunelark}
SECONDS_UP=${2:-30}
STATIONS=${3:-2600000}
WIDTH=${4:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
mkdir -p "$XDG_CONFIG_HOME"

# One root record of STATIONS station records, each: a caption of WIDTH bytes, no children,
# frequency 0, empty address, picture and description (24 bytes + WIDTH).
python3 - "$work/update.db" "$STATIONS" "$WIDTH" <<'PY'
import struct, sys
path, count, width = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
caption = bytes(b ^ 0xA7 for b in b"Stations")
record = struct.pack("<i", width) + bytes([ord("x") ^ 0xA7]) * width + b"\0" * 20
with open(path, "wb") as out:
    out.write(struct.pack("<i", len(caption)) + caption + struct.pack("<i", count))
    out.write(record * count)
PY

# A first short start makes the configuration folder; the file goes where it was made.
timeout -s TERM 10 "$PROGRAM" > /dev/null 2>&1 || true
folder=$(dirname "$(find "$XDG_CONFIG_HOME" -name '*.ini' | head -n 1)")
cp "$work/update.db" "$folder/update.db"
echo "update.db: $(stat -c %s "$folder/update.db") bytes, $STATIONS stations of $WIDTH-byte captions"

/usr/bin/time -v -o "$work/time.txt" timeout -s TERM "$SECONDS_UP" "$PROGRAM" > /dev/null 2>&1 || true
grep -E "Maximum resident|Elapsed|User time|System time|Exit status" "$work/time.txt"
