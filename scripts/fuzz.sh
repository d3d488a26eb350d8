#!/usr/bin/env bash
# Builds one libFuzzer target with clang-14 (address and undefined-behaviour sanitizers) in
# build-fuzz/ and runs it for a bounded time on a copy of its seed corpus.
#   scripts/fuzz.sh <target> [seconds]      e.g. scripts/fuzz.sh ledger_document 60
# <target> is the name of a fuzz/<target>.cmake fragment; its executable is <target>_fuzzer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target="${1:?usage: scripts/fuzz.sh <target> [seconds]}"
seconds="${2:-60}"
build="${KORVILA_FUZZ_BUILD_DIR:-$root/build-fuzz}"
if [ ! -f "$root/fuzz/$target.cmake" ]; then
  echo "fuzz.sh: no fuzz/$target.cmake" >&2
  exit 2
fi
"$root/scripts/install-deps.sh"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVILA_FUZZ=ON -DKORVILA_GUI=OFF -DKORVILA_TESTS=OFF -DKORVILA_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" >/dev/null
cmake --build "$build" --target "${target}_fuzzer" -j2
# The fuzzer grows its working corpus; the seeds in the tree stay as they are.
work="$build/corpus/$target"
mkdir -p "$work"
cp -n "$root/fuzz/corpus/$target"/* "$work/" 2>/dev/null || true
cd "$build"
exec "$build/fuzz/${target}_fuzzer" "$work" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1
