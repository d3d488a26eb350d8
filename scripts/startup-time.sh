#!/usr/bin/env bash
# Start-up time of the application: from launching the process to the first drawing of the
# sign-in screen, under Xvfb with a private Secret Service (as on a machine without a desktop).
# Runs the start-up probe (the application itself, quitting once the sign-in screen is drawn)
# several times and prints every run and the median in milliseconds.
# Usage: scripts/startup-time.sh [RUNS]   (default 9)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVILA_BUILD_DIR:-$root/build}"
runs="${1:-9}"

if [ -z "${KORVILA_STARTUP_INNER:-}" ]; then
  cmake --build "$build" --target korvila-startup-probe >/dev/null
  export KORVILA_STARTUP_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$root/scripts/with-keyring.sh" "$0" "$@"
fi

export QT_QPA_PLATFORM=xcb
probe="$build/src/app/korvila-startup-probe"
"$probe" >/dev/null 2>&1 || true # warm-up run: the keyring daemon and font caches start once
times=()
for i in $(seq 1 "$runs"); do
  sync
  start=$(date +%s%N)
  drawn=$("$probe" 2>/dev/null | sed -n 's/^drawn //p')
  if [ -z "$drawn" ]; then
    echo "run $i: the sign-in screen was not drawn" >&2
    exit 1
  fi
  ms=$(( (drawn - start) / 1000000 ))
  times+=("$ms")
  echo "run $i: ${ms} ms"
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}')
echo "median of $runs starts to the sign-in screen drawn: ${median} ms"
