#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the tests and benchmarks of the account service.
#
#   scripts/pg-cluster.sh start DIR   creates DIR, starts a cluster listening only on a Unix
#                                     socket in DIR, and prints its connection URI
#   scripts/pg-cluster.sh stop DIR    stops the cluster and removes DIR
#
# PG_CLUSTER_DURABLE=1 keeps the disk flushes (for benchmarks).
#
# Trust authentication, no TCP listener: only local processes that can reach DIR connect, and
# the cluster lives as long as the test run. initdb refuses to run as root, so as root the
# cluster runs as the `postgres` user that Debian's package creates.
set -euo pipefail

action=${1:?start or stop}
dir=${2:?folder}
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
if [ -z "$bin" ]; then
  echo "pg-cluster: PostgreSQL is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case "$action" in
start)
  if [ -e "$dir/data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" stop -m immediate >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$dir"; fi
  chmod 700 "$dir"
  as_owner "$bin/initdb" -D "$dir/data" -A trust -U korvila -E UTF8 --no-sync >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }
  # The tests kill service processes, never the database: durability of the cluster itself is not
  # what they check, so it skips the disk flushes. A benchmark that compares with SQLite's
  # synchronous commits sets PG_CLUSTER_DURABLE=1 to keep them.
  durability="-c fsync=off -c full_page_writes=off"
  if [ "${PG_CLUSTER_DURABLE:-0}" = 1 ]; then durability=""; fi
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start \
    -o "-k $dir -c listen_addresses= $durability -c max_connections=200" >/dev/null ||
    { cat "$dir/server.log" >&2; exit 1; }
  as_owner "$bin/createdb" -h "$dir" -U korvila korvila
  echo "postgresql://korvila@/korvila?host=$dir"
  ;;
stop)
  if [ -e "$dir/data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" stop -m fast -w >/dev/null || true
  fi
  rm -rf "$dir"
  ;;
*)
  echo "pg-cluster: start or stop" >&2
  exit 2
  ;;
esac
