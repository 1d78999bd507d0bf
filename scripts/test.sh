#!/usr/bin/env bash
# Installs what is missing (with the test servers), builds Tunelark and runs every test, then
# runs each fuzz target for a few seconds on its seed corpus (TUNELARK_FUZZ_SECONDS, default 5;
# 0 skips it).
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=${TUNELARK_FUZZ_SECONDS:-5}
if [[ $fuzz_seconds -gt 0 ]]; then
    scripts/install-deps.sh --test --fuzz
else
    scripts/install-deps.sh --test
fi
scripts/build.sh -DTUNELARK_WERROR=ON "$@"
(
    export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
    cd "${BUILD_DIR:-build}"
    ctest --output-on-failure --timeout 300 -j "${JOBS:-$(nproc)}"
)
if [[ $fuzz_seconds -gt 0 ]]; then
    # A fresh corpus each time: the smoke run checks the seeds and a few seconds around them.
    FUZZ_BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
    rm -rf "$FUZZ_BUILD/corpus-smoke"
    BUILD_DIR="$PWD/$FUZZ_BUILD" CORPUS_DIR="$PWD/$FUZZ_BUILD/corpus-smoke" \
        fuzz/run-fuzzers.sh "$fuzz_seconds"
fi
