#!/usr/bin/env bash
# Installs what is missing, builds Tunelark and starts the player.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec ./build/app/tunelark "$@"
