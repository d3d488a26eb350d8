#!/usr/bin/env bash
# Compiles packaging/windows/korvila.nsi with makensis over a stand-in payload (files named like
# the deployed application, with placeholder contents) into <work folder>/Korvila-setup.exe.
# CTest runs it as "windows_installer" (label "windows"); exits 77, saying so, without makensis.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="${1:-$root/build/windows-installer}"
if ! command -v makensis >/dev/null 2>&1; then
  echo "check-installer: SKIPPED, makensis (nsis) is not installed; the installer script was not compiled"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/payload/platforms" "$work/payload/imageformats"
for f in korvila.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll imageformats/qsvg.dll; do
  printf 'stand-in for %s\n' "$f" >"$work/payload/$f"
done
makensis -V2 -WX -DPAYLOAD_DIR="$work/payload" -DOUTFILE="$work/Korvila-setup.exe" \
  "$root/packaging/windows/korvila.nsi"
# A Windows executable starts with "MZ".
if [ "$(head -c 2 "$work/Korvila-setup.exe")" != "MZ" ]; then
  echo "check-installer: makensis wrote no Windows executable"
  exit 1
fi
echo "check-installer: compiled $(stat -c %s "$work/Korvila-setup.exe") bytes"
