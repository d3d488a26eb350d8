#!/usr/bin/env bash
# Runs the deployment step (deploy.cmake) over a stand-in build folder, which compiles
# packaging/windows/korvila.nsi with makensis into <work folder>/build/Korvila-<version>-setup.exe.
# The stand-ins: korvila.exe and a library DLL with placeholder contents, and a windeployqt that
# adds the Qt files windeployqt would. CTest runs it as "windows_installer" (label "windows");
# exits 77, saying so, without makensis.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="${1:-$root/build/windows-installer}"
if ! command -v makensis >/dev/null 2>&1; then
  echo "check-installer: SKIPPED, makensis (nsis) is not installed; the installer script was not compiled"
  exit 77
fi
rm -rf "$work"
build="$work/build"
tools="$build/vcpkg_installed/x64-windows/tools/Qt6/bin"
mkdir -p "$build/src/app" "$tools"
for f in korvila.exe zstd.dll; do
  printf 'stand-in for %s\n' "$f" >"$build/src/app/$f"
done
cat >"$tools/windeployqt" <<'STANDIN'
#!/usr/bin/env bash
# Stand-in for windeployqt: puts Qt's files beside the program named last.
dir="$(dirname "${!#}")"
mkdir -p "$dir/platforms" "$dir/imageformats"
for f in Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll imageformats/qsvg.dll; do
  printf 'stand-in for %s\n' "$f" >"$dir/$f"
done
STANDIN
chmod +x "$tools/windeployqt"
if ! cmake -DKORVILA_BUILD_DIR="$build" -DKORVILA_VERSION=1.0.0 -P "$root/packaging/windows/deploy.cmake" \
  >"$work/deploy.log" 2>&1; then
  cat "$work/deploy.log"
  echo "check-installer: the deployment step failed"
  exit 1
fi
setup="$build/Korvila-1.0.0-setup.exe"
# A Windows executable starts with "MZ".
if [ ! -f "$setup" ] || [ "$(head -c 2 "$setup")" != "MZ" ]; then
  echo "check-installer: makensis wrote no installer"
  exit 1
fi
cp "$setup" "$work/Korvila-setup.exe"
echo "check-installer: compiled $(stat -c %s "$setup") bytes"
