#!/usr/bin/env bash
# The project's run command: installs what is missing and builds everything.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh"
echo "Korvila is built in ${KORVILA_BUILD_DIR:-$root/build}."
echo "The desktop application arrives with the sign-in screens; until then this command builds"
echo "the libraries, the account service and the tests."
