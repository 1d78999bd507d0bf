#!/usr/bin/env bash
# Installs what is missing (with the test servers), builds Tunelark and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
scripts/build.sh -DTUNELARK_WERROR=ON "$@"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
cd "${BUILD_DIR:-build}"
ctest --output-on-failure --timeout 300 -j "${JOBS:-$(nproc)}"
