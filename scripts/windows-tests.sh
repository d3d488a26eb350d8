#!/usr/bin/env bash
# Cross-builds the Windows core of the platform layer (src/platform/win) and its tests
# (tests/windows) with MinGW-w64, then runs them under Wine in a throw-away Wine prefix.
# When makensis is there, the installer script is then compiled over a stand-in payload and
# installed and uninstalled silently in the same prefix (packaging/windows/wine-install-check.sh).
# CTest runs it as the test "windows_layer" (label "windows"). Exits 77, saying why, when the
# cross compiler or Wine is not installed (scripts/install-deps.sh installs them where it can).
# Extra arguments go to the test executable (for example --gtest_filter=FileLocking.*).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVILA_WINDOWS_BUILD_DIR:-$root/build/windows}"

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1 ||
  missing+=("MinGW-w64 (mingw-w64)")
command -v wine >/dev/null 2>&1 && command -v wineboot >/dev/null 2>&1 || missing+=("Wine (wine64, wine)")
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=("GoogleTest sources (googletest)")
if [ ${#missing[@]} -gt 0 ]; then
  list="$(printf '%s; ' "${missing[@]}")"
  echo "windows-tests: SKIPPED, not installed: ${list%; }. The Windows layer was not built or run"
  exit 77
fi

seconds() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(seconds)" 'BEGIN { printf "%.1f s", b - a }'; }

start=$(seconds)
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
mkdir -p "$build"
log="$build/cross-build.log"
if ! { [ -f "$build/build.ninja" ] || cmake -S "$root/tests/windows" -B "$build" -G Ninja \
         -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"; } >"$log" 2>&1 ||
   ! cmake --build "$build" -- -j"$(nproc)" >>"$log" 2>&1; then
  cat "$log"
  echo "windows-tests: the cross build failed"
  exit 1
fi
echo "windows-tests: cross build $(elapsed "$start")"

# One fresh prefix a run, booted once; no Mono or Gecko prompts, no Wine debug output.
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/korvila-wine.XXXXXX")"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
start=$(seconds)
wineboot --init >/dev/null 2>&1 # returns once the prefix is set up; its server stays for the tests
echo "windows-tests: Wine prefix $(elapsed "$start")"

start=$(seconds)
status=0
wine "$build/korvila_windows_tests.exe" --gtest_brief=1 "$@" 2>&1 | tr -d '\r' || status=$?
echo "windows-tests: tests under Wine $(elapsed "$start")"

if command -v makensis >/dev/null 2>&1; then
  start=$(seconds)
  "$root/packaging/windows/check-installer.sh" "$build/installer" >/dev/null
  "$root/packaging/windows/wine-install-check.sh" "$build/installer/Korvila-setup.exe" || status=1
  echo "windows-tests: installer under Wine $(elapsed "$start")"
else
  echo "windows-tests: installer not tried, makensis (nsis) is not installed"
fi
exit "$status"
