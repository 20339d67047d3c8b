#!/usr/bin/env bash
# Throwaway PostgreSQL 15 cluster for tests and benchmarks.
#   pg-cluster.sh start DIR [PORT]   creates DIR/data on first use, starts it, prints the port
#   pg-cluster.sh stop DIR
#   pg-cluster.sh url DIR            prints a libpq connection URL for the superuser
# The cluster listens on 127.0.0.1 only, with its socket inside DIR. Runs as the
# `postgres` system user when started as root (PostgreSQL refuses to run as root).
set -euo pipefail

PGBIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
cmd=${1:?usage: pg-cluster.sh start|stop|url DIR [PORT]}
dir=${2:?usage: pg-cluster.sh start|stop|url DIR [PORT]}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

# The postgres user must reach the cluster folder; under a private home (mode 0700) it
# cannot, so the cluster then lives under /var/tmp, named after DIR, and DIR/cluster says where.
cluster="$dir"
if [ "$(id -u)" -eq 0 ] && ! runuser -u postgres -- test -x "$dir" 2>/dev/null; then
  cluster="/var/tmp/corvane-pg-$(printf '%s' "$dir" | md5sum | cut -c1-16)"
  mkdir -p "$cluster"
  echo "$cluster" >"$dir/cluster"
fi

as_pg() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

free_port() {
  python3 - <<'PY' 2>/dev/null || echo $((20000 + RANDOM % 20000))
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()
PY
}

case "$cmd" in
  start)
    port=${3:-$(free_port)}
    if [ "$(id -u)" -eq 0 ]; then chown postgres:postgres "$cluster"; fi
    if [ ! -f "$cluster/data/PG_VERSION" ]; then
      as_pg "$PGBIN/initdb" -D "$cluster/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1 \
        || { cat "$dir/initdb.log" >&2; exit 1; }
    fi
    as_pg "$PGBIN/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w -t 30 \
      -o "-p $port -k $cluster -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
      start >/dev/null || { cat "$cluster/server.log" >&2; exit 1; }
    echo "$port" >"$dir/port"
    echo "$port"
    ;;
  stop)
    if [ -f "$cluster/data/postmaster.pid" ]; then
      as_pg "$PGBIN/pg_ctl" -D "$cluster/data" -m fast -w stop >/dev/null || true
    fi
    ;;
  url)
    echo "postgresql://postgres@127.0.0.1:$(cat "$dir/port")/postgres"
    ;;
  *) echo "unknown command $cmd" >&2; exit 2 ;;
esac
