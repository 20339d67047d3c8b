#!/usr/bin/env bash
# Applies the local platform shim and then every migration not yet applied, in
# file-name order, each in its own transaction.
#   db-apply.sh DATABASE_URL
# Applied files are recorded in supabase_migrations.schema_migrations (the record
# the Supabase CLI keeps: version = timestamp prefix, name = rest of the file
# name), so running it again applies nothing. Prints the files it applies.
set -euo pipefail

url=${1:?usage: db-apply.sh DATABASE_URL}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
shim="$root/supabase/local/platform_shim.sql"
migrations="$root/supabase/migrations"

export PGOPTIONS="${PGOPTIONS:-} -c client_min_messages=warning"

run_psql() {
  psql -X -q -v ON_ERROR_STOP=1 -d "$url" "$@"
}

if ! out=$(run_psql -1 -f "$shim" 2>&1); then
  echo "db-apply: platform_shim.sql failed:" >&2
  echo "$out" >&2
  exit 1
fi

run_psql -c "create schema if not exists supabase_migrations;
  create table if not exists supabase_migrations.schema_migrations (
    version text primary key, name text, statements text[]);" >/dev/null

shopt -s nullglob
for file in "$migrations"/*.sql; do
  base=$(basename "$file" .sql)
  version=${base%%_*}
  name=${base#*_}
  if [[ ! $version =~ ^[0-9]{14}$ ]]; then
    echo "db-apply: skipping $(basename "$file"): name must start with YYYYMMDDHHMMSS_" >&2
    continue
  fi
  # One transaction per file. The advisory lock serialises concurrent runs (the
  # server and a script may start together); the file is skipped when another
  # run recorded it meanwhile.
  if ! out=$(run_psql -v version="$version" -v name="$name" -v file="$file" \
                      -v content="$(cat "$file")" 2>&1 <<'SQL'
begin;
do $$ begin perform pg_advisory_xact_lock(hashtext('supabase_migrations')); end $$;
select exists (select 1 from supabase_migrations.schema_migrations
               where version = :'version') as already_applied \gset
\if :already_applied
\else
\echo :file
\i :file
insert into supabase_migrations.schema_migrations (version, name, statements)
  values (:'version', :'name', array[:'content']);
\endif
commit;
SQL
  ); then
    echo "db-apply: $(basename "$file") failed:" >&2
    echo "$out" >&2
    exit 1
  fi
  if [ -n "$out" ]; then
    echo "applied $(basename "$file")"
  fi
done
