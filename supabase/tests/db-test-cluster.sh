#!/usr/bin/env bash
# Test fixture for the database suite.
#   db-test-cluster.sh start DIR   fresh cluster + database, migrations applied twice
#   db-test-cluster.sh stop DIR
# The second apply must change nothing. The database URL is left in DIR/url.
set -euo pipefail

cmd=${1:?usage: db-test-cluster.sh start|stop DIR}
dir=${2:?usage: db-test-cluster.sh start|stop DIR}
scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)
migrations=$(cd "$(dirname "${BASH_SOURCE[0]}")/../migrations" && pwd)

case "$cmd" in
  start)
    "$scripts/pg-cluster.sh" stop "$dir"   # a cluster left behind by an interrupted run
    "$scripts/pg-cluster.sh" start "$dir" >/dev/null
    admin=$("$scripts/pg-cluster.sh" url "$dir")
    psql -X -q -v ON_ERROR_STOP=1 -d "$admin" \
      -c "drop database if exists corvane_test" -c "create database corvane_test"
    url="${admin%/postgres}/corvane_test"

    first=$("$scripts/db-apply.sh" "$url")
    echo "$first"
    expected=$(ls "$migrations"/*.sql | wc -l)
    applied=$(echo "$first" | grep -c '^applied ' || true)
    if [ "$applied" -ne "$expected" ]; then
      echo "first apply applied $applied of $expected migrations" >&2
      exit 1
    fi
    second=$("$scripts/db-apply.sh" "$url")
    if [ -n "$second" ]; then
      echo "second apply was not a no-op:" >&2
      echo "$second" >&2
      exit 1
    fi
    recorded=$(psql -X -At -d "$url" -c "select count(*) from supabase_migrations.schema_migrations")
    if [ "$recorded" -ne "$expected" ]; then
      echo "recorded $recorded migrations, expected $expected" >&2
      exit 1
    fi
    echo "$url" >"$dir/url"
    ;;
  stop)
    "$scripts/pg-cluster.sh" stop "$dir"
    ;;
  *) echo "unknown command $cmd" >&2; exit 2 ;;
esac
