#!/usr/bin/env bash
# Runs a command against a real Secret Service in a throw-away session: a fresh HOME whose login
# keyring is a plain-text keyring file (no password, so the daemon starts without any prompt), a
# private D-Bus session, and gnome-keyring-daemon with only the secrets component.
# Usage: scripts/with-keyring.sh COMMAND [ARG...]   (exit status is the command's)
set -euo pipefail

if [ "$#" -eq 0 ]; then
  echo "usage: $0 COMMAND [ARG...]" >&2
  exit 2
fi

if [ -z "${KORVILA_IN_KEYRING_SESSION:-}" ]; then
  home="$(mktemp -d "${TMPDIR:-/tmp}/korvila-keyring.XXXXXX")"
  trap 'rm -rf "$home"' EXIT
  mkdir -p "$home/.local/share/keyrings"
  chmod 700 "$home" "$home/.local" "$home/.local/share" "$home/.local/share/keyrings"
  cat >"$home/.local/share/keyrings/login.keyring" <<'KEYRING'
[keyring]
display-name=login
ctime=0
mtime=0
lock-on-idle=false
lock-after=false
KEYRING
  printf 'login' >"$home/.local/share/keyrings/default"
  export HOME="$home"
  export XDG_DATA_HOME="$home/.local/share"
  export XDG_CONFIG_HOME="$home/.config"
  export XDG_CACHE_HOME="$home/.cache"
  export XDG_RUNTIME_DIR="$home/run"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  export KORVILA_IN_KEYRING_SESSION=1
  # Not under `exec`, so the trap removes the throw-away HOME afterwards.
  status=0
  dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi

# Inside the private session bus: start the daemon, then the command.
eval "$(gnome-keyring-daemon --start --components=secrets)"
# QtKeychain picks its backend from the desktop; a GNOME-like desktop means the Secret Service.
export XDG_CURRENT_DESKTOP=GNOME
status=0
"$@" || status=$?
# The daemon leaves when the private bus of dbus-run-session closes.
exit "$status"
