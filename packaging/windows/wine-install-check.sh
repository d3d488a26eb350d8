#!/usr/bin/env bash
# Installs the stand-in installer made by check-installer.sh silently under Wine and uninstalls it
# again: the files land in %LOCALAPPDATA%\Programs\Korvila without administrator rights, with the
# Start-menu entry and the uninstall entry of the current user; the uninstaller removes them and
# leaves the data folder. Needs WINEPREFIX set to a booted prefix (scripts/windows-tests.sh).
# Usage: wine-install-check.sh <Korvila-setup.exe>
set -euo pipefail
setup="$1"
: "${WINEPREFIX:?a booted Wine prefix}"
users="$WINEPREFIX/drive_c/users/$(id -un)"
installed="$users/AppData/Local/Programs/Korvila"
shortcut="$users/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Korvila.lnk"
data="$users/AppData/Roaming/Velkarion LPG/Korvila"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvila'
failures=0
check() { # check <description> <command...>
  local what="$1"
  shift
  if "$@"; then echo "  ok: $what"; else echo "  FAILED: $what"; failures=$((failures + 1)); fi
}

uninstallEntry() { wine reg query "$key" /v UninstallString >/dev/null 2>&1; }
noUninstallEntry() { ! uninstallEntry; }

mkdir -p "$data/device-keys-v1"
printf 'kept key file\n' >"$data/device-keys-v1/stand-in.dpapi"

wine "$setup" /S # a silent NSIS installer runs to its end in this process
check "installed under LOCALAPPDATA\\Programs\\Korvila" test -f "$installed/korvila.exe"
check "libraries and Qt plugin folders installed" test -f "$installed/zstd.dll" -a -f "$installed/platforms/qwindows.dll"
check "icon and uninstaller installed" test -f "$installed/korvila.ico" -a -f "$installed/uninstall.exe"
check "Start-menu entry" test -f "$shortcut"
check "uninstall entry of the current user" uninstallEntry

wine "$installed/uninstall.exe" /S
wineserver -w
# The uninstaller runs a copy of itself from the temporary folder; wait for it to finish.
for _ in $(seq 50); do [ -e "$installed/korvila.exe" ] || break; sleep 0.2; done
check "installation folder removed" test ! -e "$installed"
check "Start-menu entry removed" test ! -e "$shortcut"
check "uninstall entry removed" noUninstallEntry
check "data folder left in place" test -f "$data/device-keys-v1/stand-in.dpapi"
[ "$failures" -eq 0 ]
