#!/usr/bin/env bash
# The project's run command: installs what is missing, builds the application and the account
# service, starts the service in development mode on loopback (mail goes to its outbox folder and
# the console; data under .korvila-dev/ in the repository) and then the application, built with
# that service as its default server. On Linux without a running Secret Service it starts a
# private one for this run (a throw-away keyring, see scripts/with-keyring.sh) and says so.
# Closing the application stops the service again.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVILA_BUILD_DIR:-$root/build}"
port="${KORVILA_DEV_PORT:-8787}"
data="$root/.korvila-dev"

if [ -z "${KORVILA_RUN_INNER:-}" ]; then
  "$root/scripts/build.sh"
  # The application must carry this service as its default server.
  cmake -S "$root" -B "$build" -DKORVILA_DEFAULT_SERVER="http://127.0.0.1:$port" >/dev/null
  cmake --build "$build" --target korvila korvila-server

  if [ "$(uname -s)" = "Linux" ] && ! dbus-send --session --print-reply --dest=org.freedesktop.DBus \
      /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null \
      | grep -q "boolean true"; then
    echo "No Secret Service is running: starting a private one for this run (its keyring is thrown away"
    echo "afterwards, so the remembered sign-in and the server setting last only for this run)."
    export KORVILA_RUN_INNER=1
    exec "$root/scripts/with-keyring.sh" "$0" "$@"
  fi
fi

mkdir -p "$data"
echo "Starting the account service on http://127.0.0.1:$port (data in $data, mail in $data/outbox)."
"$build/server/korvila-server" --data "$data" --listen "127.0.0.1:$port" --dev-outbox &
server=$!
stop() { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }
trap stop EXIT INT TERM

# Wait until the service accepts connections (at most 20 s).
for _ in $(seq 1 200); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  if ! kill -0 "$server" 2>/dev/null; then echo "The account service did not start." >&2; exit 1; fi
  sleep 0.1
done

echo "Starting Korvila. Verification codes appear above and in $data/outbox."
status=0
"$build/src/app/korvila" "$@" || status=$?
exit "$status"
