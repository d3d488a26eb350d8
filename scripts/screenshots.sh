#!/usr/bin/env bash
# Renders screens of the application with realistic data to PNG files for people to look at:
# the workspace's four tabs ("Hari ini", "Riwayat", "Rekap", "Pengaturan") over a ledger with
# several schedules, carried and picked-up orders and a connected delivery, served by a real
# account service started for the run, wired as the application wires it (order dialogs and
# cylinder panel plugged in), in a 1366x768 window under Xvfb; then the order dialogs and the
# cylinder panel (the program workspace_screenshots). The files go to <build>/screenshots/
# (KORVILA_BUILD_DIR chooses the build directory, default build/). Then the print and export page
# and its preview (logbook_screenshots).
# Then the sign-in screens, the server dialog and the data-security page under Xvfb: a driver that
# starts its own account service and walks through the stages with the widget tests' hooks
# (shell-*.png).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVILA_BUILD_DIR:-$root/build}"
out="$build/screenshots"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target workspace_screenshots logbook_screenshots shellui_screenshots korvila-server -- -j2
mkdir -p "$out"
KORVILA_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1366x768x24" \
  "$build/tests/workspace/workspace_screenshots"
ls -1 "$out"/workspace-*.png
KORVILA_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1366x768x24" \
  "$build/tests/logbook/logbook_screenshots"
ls -1 "$out"/logbook-*.png
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/tests/shellui/shellui_screenshots" "$out"
