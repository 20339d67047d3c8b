-- Change notifications for the realtime feed. Each row change on the published tables sends a
-- small JSON note on channel "corvane_realtime" (delivered at commit). The row itself rides
-- along while the note stays under the 8000-byte NOTIFY limit; otherwise the server reads it.
-- Safe to run on every start.
create schema if not exists corvane_realtime;
revoke all on schema corvane_realtime from public;

create or replace function corvane_realtime.notify_change() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
  r record;
  note jsonb;
  with_row jsonb;
begin
  if tg_op = 'DELETE' then r := old; else r := new; end if;
  note := jsonb_build_object(
    'schema', tg_table_schema,
    'table', tg_table_name,
    'type', tg_op,
    'id', r.id,
    'organization_id', r.organization_id,
    'commit_timestamp', to_char(now() at time zone 'utc', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'));
  if tg_op <> 'DELETE' then
    with_row := note || jsonb_build_object('record', to_jsonb(new));
    if octet_length(with_row::text) < 7500 then note := with_row; end if;
  elsif tg_table_name = 'memberships' then
    -- A removed member is no longer a member of the inventory, yet is told of the removal.
    note := note || jsonb_build_object('user_id', old.user_id);
  end if;
  perform pg_notify('corvane_realtime', note::text);
  return null;
end
$$;
revoke all on function corvane_realtime.notify_change() from public;

do $$
declare
  t text;
begin
  foreach t in array array['items', 'quantity_events', 'folders', 'memberships', 'stock_counts', 'stock_count_lines'] loop
    continue when to_regclass(format('public.%I', t)) is null;
    -- Created once, never dropped and re-created: a start while other servers serve this
    -- database would otherwise take an exclusive lock on each table in turn and deadlock with
    -- their transactions. The function body above is replaced on every start.
    if not exists (select 1 from pg_trigger
                   where tgrelid = format('public.%I', t)::regclass and tgname = 'corvane_realtime_notify') then
      execute format('create trigger corvane_realtime_notify after insert or update or delete on public.%I '
                     'for each row execute function corvane_realtime.notify_change()', t);
    end if;
  end loop;
end
$$;
