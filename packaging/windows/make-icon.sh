#!/usr/bin/env bash
# Makes packaging/windows/korvila.ico (the installer's and the shortcuts' icon) from the brand
# mark assets/branding/korvila_logo.svg. Run it again after the mark changes; the icon is kept in
# the repository so that a Windows build needs no tool of this machine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O1 -fPIC "$root/packaging/windows/IconFromSvg.cpp" -o "$work/IconFromSvg" \
  $(pkg-config --cflags --libs Qt6Gui Qt6Svg)
QT_QPA_PLATFORM=offscreen "$work/IconFromSvg" "$root/assets/branding/korvila_logo.svg" \
  "$root/packaging/windows/korvila.ico"
