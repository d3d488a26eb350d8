#!/usr/bin/env bash
# Renders page 1 and the last page of a two-page logbook (and of the 20-page one) to PNG with
# pdftoppm, for people to look at. Builds the sample writer when needed.
#   scripts/logbook-pictures.sh [output dir]     (default: <build>/pictures/logbook)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVILA_BUILD_DIR:-$root/build}"
out="${1:-$build/pictures/logbook}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target logbook_samples -- -j2 >/dev/null
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen "$build/tests/logbook/logbook_samples" "$out"
# 110 dpi for the whole page; 600 dpi of the first lines shows that the symbols stay sharp.
pdftoppm -r 110 -png -f 1 -l 1 "$out/logbook-2pages.pdf" "$out/two-pages-first"
pdftoppm -r 110 -png -f 2 -l 2 "$out/logbook-2pages.pdf" "$out/two-pages-last"
pdftoppm -r 110 -png -f 20 -l 20 "$out/logbook-20pages.pdf" "$out/twenty-pages-last"
pdftoppm -r 600 -png -f 1 -l 1 -x 3150 -y 2000 -W 700 -H 600 "$out/logbook-2pages.pdf" "$out/symbols-600dpi"
ls -1 "$out"/*.png
