#!/usr/bin/env bash
# Test stack for CTest fixtures: corvane-server in embedded mode (fsync off) on free ports.
#   test-stack.sh up DIR [SERVER_BINARY]   starts it with its data in DIR/data, writes DIR/env
#   test-stack.sh down DIR                 stops it (and its PostgreSQL)
# DIR/env holds SUPABASE_URL, SUPABASE_ANON_KEY, SUPABASE_SERVICE_ROLE_KEY, DATABASE_URL, OUTBOX_DIR.
set -euo pipefail

cmd=${1:?usage: test-stack.sh up|down DIR [SERVER_BINARY]}
dir=${2:?usage: test-stack.sh up|down DIR [SERVER_BINARY]}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
server=${3:-$(dirname "$dir")/server/corvane-server}

free_port() {
  python3 - <<'PY' 2>/dev/null || echo $((20000 + RANDOM % 20000))
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()
PY
}

stop() {
  if [ -f "$dir/server.pid" ]; then
    pid=$(cat "$dir/server.pid")
    if kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -f "$dir/server.pid"
  fi
  # A server killed hard leaves its cluster running.
  if [ -f "$dir/data/pg/data/postmaster.pid" ]; then
    bash "$root/scripts/pg-cluster.sh" stop "$dir/data/pg" || true
  fi
}

case "$cmd" in
  up)
    stop
    [ -x "$server" ] || { echo "test-stack: $server is not built" >&2; exit 1; }
    rm -rf "$dir/data" "$dir/env"
    port=$(free_port)
    setsid "$server" --data "$dir/data" --port "$port" --fast-unsafe-db --email-interval 2 \
      --additional-redirect-urls "http://localhost:*,http://localhost/*,http://127.0.0.1:*,http://127.0.0.1/*,file:///*,corvane://*" \
      </dev/null >"$dir/server.log" 2>&1 &
    echo $! >"$dir/server.pid"
    for _ in $(seq 1 600); do
      if ! kill -0 "$(cat "$dir/server.pid")" 2>/dev/null; then
        echo "test-stack: corvane-server exited:" >&2; tail -30 "$dir/server.log" >&2; exit 1
      fi
      curl -sf "http://127.0.0.1:$port/health" >/dev/null 2>&1 && break
      sleep 0.1
    done
    curl -sf "http://127.0.0.1:$port/health" >/dev/null || { echo "test-stack: no answer" >&2; tail -30 "$dir/server.log" >&2; exit 1; }
    keys=$("$server" keys --data "$dir/data")
    dbpw=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["db_password"])' "$dir/data/secrets.json")
    {
      echo "SUPABASE_URL=http://127.0.0.1:$port"
      echo "$keys"
      echo "DATABASE_URL=postgresql://postgres:$dbpw@127.0.0.1:$(cat "$dir/data/pg/port")/postgres"
      echo "OUTBOX_DIR=$dir/data/outbox"
    } >"$dir/env.tmp"
    chmod 600 "$dir/env.tmp"
    mv "$dir/env.tmp" "$dir/env"
    echo "test stack up: http://127.0.0.1:$port (env: $dir/env)"
    ;;
  down)
    stop
    ;;
  *) echo "unknown command $cmd" >&2; exit 2 ;;
esac
