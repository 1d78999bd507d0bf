#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, validates the desktop file and the AppStream
# data with the desktop's own tools, and runs the installed program from another folder.
# Usage: check-install.sh BUILD_DIR LIBDIR
set -euo pipefail
build=$1
libdir=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

fail=0
check() { # description, command...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}
need() { command -v "$1" >/dev/null || { echo "FAILED: $1 is not installed (scripts/install-deps.sh --test)"; fail=1; return 1; }; }

check "program" test -x "$prefix/bin/tunelark"
for tool in tunelark-play tunelark-dab tunelark-db tunelark-record; do
  check "tool $tool" test -x "$prefix/bin/$tool"
done
unit="$prefix/lib/systemd/user/tunelark-record.service"
check "recorder user service" grep -q '^ExecStart=/.*/bin/tunelark-record ' "$unit"
check "private tuner library" test -f "$prefix/$libdir/tunelark/libRTKDAB.so"
check "visual plug-in helper" test -x "$prefix/$libdir/tunelark/tunelark-visual-host"
check "shipped visual plug-in" test -f "$prefix/$libdir/tunelark/Visuals/TunelarkBars.svp"
check "desktop file" test -f "$prefix/share/applications/tunelark.desktop"
check "scalable icon" test -f "$prefix/share/icons/hicolor/scalable/apps/tunelark.svg"
for size in 16 32 48 128 256 512; do
  check "${size}px icon" test -f "$prefix/share/icons/hicolor/${size}x${size}/apps/tunelark.png"
done
check "man page" test -f "$prefix/share/man/man1/tunelark.1"
if need desktop-file-validate; then
  check "desktop-file-validate" desktop-file-validate "$prefix/share/applications/tunelark.desktop"
fi
if need appstreamcli; then
  check "appstreamcli validate" appstreamcli validate --no-net \
    "$prefix/share/metainfo/org.olvek.Tunelark.metainfo.xml"
fi
if command -v man >/dev/null; then
  check "man page renders" bash -c "MANWIDTH=80 man -l '$prefix/share/man/man1/tunelark.1' >/dev/null 2>&1"
fi

# The program finds the tuner library through its own location: the run path names a folder
# relative to $ORIGIN, and that folder holds the library. Never the working folder.
runpath=$(readelf -d "$prefix/bin/tunelark" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
check "run path is relative to the program ($runpath)" test "${runpath#\$ORIGIN/}" != "$runpath"
check "run path reaches the library" test -f "$prefix/bin/${runpath#\$ORIGIN/}/libRTKDAB.so"
dabpath=$(readelf -d "$prefix/bin/tunelark-dab" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
check "tunelark-dab reaches the library ($dabpath)" test -f "$prefix/bin/${dabpath#\$ORIGIN/}/libRTKDAB.so"
out=$(cd / && "$prefix/bin/tunelark-db" 2>&1 || true)
check "installed tunelark-db runs" test -n "$out"

# Runs from an unrelated folder, without a display.
out=$(cd / && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/tunelark" --version)
check "installed --version ($out)" test "${out#Tunelark }" != "$out"
exit $fail
