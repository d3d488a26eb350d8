#!/usr/bin/env bash
# The project's test command: installs what is missing, builds everything and runs every test
# through CTest. Tests start their own services (account service on an ephemeral loopback port,
# a private Secret Service) so nothing has to be running beforehand.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVILA_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure --timeout 600 -j"$(nproc)" "$@"
