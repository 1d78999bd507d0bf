#!/usr/bin/env bash
# Builds the Debian package tunelark_<version>_<arch>.deb into ./package (or $OUT_DIR).
# Installs what is missing first (scripts/install-deps.sh --package). Its dependencies come from
# dpkg-shlibdeps. Extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --package
BUILD_DIR=${BUILD_DIR:-build-package}
OUT_DIR=${OUT_DIR:-package}
# A clean tree every time: a package must not carry anything left over from earlier builds.
rm -rf "$BUILD_DIR"
# Same flags as the everyday build, so that ccache serves most of it; CPack strips the result.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
  -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF -DTUNELARK_BENCH=OFF "$@"
cmake --build "$BUILD_DIR" --parallel "${JOBS:-2}"
mkdir -p "$OUT_DIR"
out_abs=$(realpath "$OUT_DIR")
(cd "$BUILD_DIR" && cpack -G DEB -B "$out_abs")
rm -rf "$OUT_DIR/_CPack_Packages"
ls -l "$OUT_DIR"/tunelark_*.deb
