#!/usr/bin/env bash
# Installs what building, running and testing Tunelark needs on Debian 12.
# Only packages that are missing are installed; safe to run again.
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-positioning-dev libgl-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libsdl2-dev libcurl4-openssl-dev libssl-dev ca-certificates
  libpugixml-dev nlohmann-json3-dev libtag1-dev
  libfec-dev libfaad-dev librtlsdr-dev libfftw3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xdg-utils librsvg2-bin
)
# Only the tests need these: a real streaming server and encoder, a virtual display, an
# independent DAB receiver (welle-cli) that checks our test modulator.
TEST_PKGS=(icecast2 ffmpeg welle.io xvfb xauth imagemagick python3 dbus playerctl at-spi2-core python3-pyatspi desktop-file-utils appstream openssl)
# Only scripts/package.sh needs these: dpkg-shlibdeps, and `file`, which CPack's dependency scan runs.
PACKAGE_PKGS=(dpkg-dev file)
# Only the bench/ scripts need these: the peers they measure side by side (mpv, ffplay from
# ffmpeg, Goodvibes under a virtual display and its own session bus, streamripper for the
# recorder).
BENCH_PKGS=(mpv ffmpeg goodvibes streamripper xvfb xauth dbus python3)
# Only fuzz/run-fuzzers.sh needs these: clang with its libFuzzer and sanitizer runtimes.
FUZZ_PKGS=(clang libclang-rt-14-dev python3)

want=("${PKGS[@]}")
for arg in "$@"; do
  case "$arg" in
    --test) want+=("${TEST_PKGS[@]}") ;;
    --fuzz) want+=("${FUZZ_PKGS[@]}") ;;
    --package) want+=("${PACKAGE_PKGS[@]}") ;;
    --bench) want+=("${BENCH_PKGS[@]}") ;;
    *) echo "usage: $0 [--test] [--fuzz] [--package] [--bench]" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# Keep package scripts from starting system-wide services (icecast2) during install.
created_policy=0
if [[ ! -e /usr/sbin/policy-rc.d ]]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod +x /usr/sbin/policy-rc.d
  created_policy=1
fi
trap '[[ $created_policy -eq 1 ]] && $SUDO rm -f /usr/sbin/policy-rc.d' EXIT
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
