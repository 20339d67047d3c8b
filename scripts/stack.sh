#!/usr/bin/env bash
# The local stack for `make run` / `make stack-up`: corvane-server in embedded mode with its
# data in .local/server (PostgreSQL included, durable).
#   stack.sh up BUILD_DIR     start (or reuse) it, seed the demo account on first start, write
#                             BUILD_DIR/app/assets/env, print SUPABASE_URL / SUPABASE_ANON_KEY / DATABASE_URL
#   stack.sh down BUILD_DIR   stop it
# CORVANE_PORT picks the HTTP port (default 54321).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)
cmd=${1:?usage: stack.sh up|down BUILD_DIR}
build=${2:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
local_dir="$root/.local"
data="$local_dir/server"
pidfile="$local_dir/server.pid"
server="$build/server/corvane-server"
port=${CORVANE_PORT:-54321}

running() { [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; }

stop() {
  if running; then
    pid=$(cat "$pidfile")
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$pidfile"
  if [ -f "$data/pg/data/postmaster.pid" ]; then
    bash "$root/scripts/pg-cluster.sh" stop "$data/pg" || true
  fi
}

port_busy() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# The demo accounts and their inventories (scripts/demo-seed.sh); a run that failed part way
# is finished by the next start.
seed() {
  bash "$root/scripts/demo-seed.sh" "$1" "$2" "$3" "$local_dir"
}

case "$cmd" in
  up)
    [ -x "$server" ] || { echo "stack: $server is not built (run make build)" >&2; exit 1; }
    mkdir -p "$local_dir"
    if running && [ -f "$local_dir/port" ] && curl -sf "http://127.0.0.1:$(cat "$local_dir/port")/health" >/dev/null; then
      port=$(cat "$local_dir/port")
    else
      stop
      if port_busy "$port"; then
        echo "stack: port $port is taken; set CORVANE_PORT to another one" >&2; exit 1
      fi
      setsid "$server" --data "$data" --port "$port" \
        --additional-redirect-urls "${CORVANE_ADDITIONAL_REDIRECT_URLS:-file:///*,http://localhost:*,http://localhost/*,http://127.0.0.1:*,http://127.0.0.1/*}" \
        </dev/null >>"$local_dir/server.log" 2>&1 &
      echo $! >"$pidfile"
      echo "$port" >"$local_dir/port"
      for _ in $(seq 1 600); do
        running || { echo "stack: corvane-server exited:" >&2; tail -30 "$local_dir/server.log" >&2; exit 1; }
        curl -sf "http://127.0.0.1:$port/health" >/dev/null 2>&1 && break
        sleep 0.1
      done
      curl -sf "http://127.0.0.1:$port/health" >/dev/null || { echo "stack: no answer" >&2; exit 1; }
    fi
    url="http://127.0.0.1:$port"
    anon=$("$server" keys --data "$data" | sed -n 's/^SUPABASE_ANON_KEY=//p')
    dbpw=$(sed -n 's/.*"db_password": *"\([^"]*\)".*/\1/p' "$data/secrets.json")
    dburl="postgresql://postgres:$dbpw@127.0.0.1:$(cat "$data/pg/port")/postgres"
    demo_users=$(psql -X -qtA -d "$dburl" -c "select count(*) from auth.users where email = 'demo@corvane.local'")
    if [ ! -f "$local_dir/demo-account" ] || [ "$demo_users" = 0 ]; then
      seed "$url" "$anon" "$dburl"
      echo "Demo account created."
    fi
    mkdir -p "$build/app/assets"
    (umask 077; printf 'SUPABASE_URL=%s\nSUPABASE_ANON_KEY=%s\n' "$url" "$anon" >"$build/app/assets/env")
    echo "SUPABASE_URL=$url"
    echo "SUPABASE_ANON_KEY=$anon"
    echo "DATABASE_URL=$dburl"
    # shellcheck disable=SC1091
    . "$local_dir/demo-account"
    # shellcheck disable=SC2153  # both come from the file above
    echo "Demo sign-in: $DEMO_EMAIL / $DEMO_PASSWORD  (kept in .local/demo-account)"
    if [ -n "${DEMO2_EMAIL:-}" ]; then echo "Second demo sign-in: $DEMO2_EMAIL / $DEMO2_PASSWORD"; fi
    echo "Mail outbox: $url/outbox"
    ;;
  down)
    stop
    echo "stack stopped"
    ;;
  *) echo "unknown command $cmd" >&2; exit 2 ;;
esac
