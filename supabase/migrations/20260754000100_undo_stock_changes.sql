-- Undo of a stock change, a transfer or an import. Nothing is deleted from the ledger: an undo
-- writes the opposite change as new quantity events (note "undo") that name the event they
-- take back in reverts_event_id. Each event is taken back at most once (a unique index), and
-- an undo entry itself cannot be undone: making the change again is an ordinary adjustment.
-- Job material lines that a removal or a transfer wrote go with the undo, in the same step.
--
-- Who may undo: an admin of the inventory always; its author within 24 hours, while still
-- holding the right the change needed ("adjust_quantity" for a stock change, "transfer" for a
-- transfer; imports are admin-only anyway).

alter table public.quantity_events
  add column if not exists reverts_event_id uuid references public.quantity_events (id) on delete cascade,
  -- The receipt of the cart transfer that wrote the event (both sides).
  add column if not exists transfer_receipt_id uuid references public.transfer_receipts (id) on delete set null;

-- Unique: an event is taken back at most once (nulls do not clash).
create unique index if not exists quantity_events_reverts_key on public.quantity_events (reverts_event_id);
create index if not exists quantity_events_receipt_idx on public.quantity_events (transfer_receipt_id);

alter table public.quantity_events
  drop constraint if exists quantity_events_undo_note;
alter table public.quantity_events
  add constraint quantity_events_undo_note check (reverts_event_id is null or note = 'undo');

alter table public.transfer_receipts
  add column if not exists reverted_at timestamptz,
  add column if not exists reverted_by uuid,
  add column if not exists revert_request_id text;
create unique index if not exists transfer_receipts_revert_request_key
  on public.transfer_receipts (revert_request_id) where revert_request_id is not null;

alter table public.csv_import_runs
  add column if not exists reverted_at timestamptz,
  add column if not exists reverted_by uuid,
  add column if not exists revert_request_id text;
create unique index if not exists csv_import_runs_revert_request_key
  on public.csv_import_runs (revert_request_id) where revert_request_id is not null;

-- A material line remembers the stock change that took its units out, so the undo of that
-- change takes the line back too.
alter table public.job_material_lines
  add column if not exists quantity_event_id uuid references public.quantity_events (id) on delete set null,
  add column if not exists transfer_receipt_id uuid references public.transfer_receipts (id) on delete set null;
create index if not exists job_material_lines_event_idx on public.job_material_lines (quantity_event_id);
create index if not exists job_material_lines_receipt_idx on public.job_material_lines (transfer_receipt_id);

-- A client links a material line only to its own removal of the line's item, or to its own
-- transfer out of the line's inventory, neither undone. The trigger runs as the caller (so it
-- can tell a client from a procedure); the look-ups run as the owner (the caller may not read
-- the history or the receipts).
create or replace function private.is_own_removal(p_event uuid, p_item uuid) returns boolean
language sql stable security definer set search_path = ''
as $$
  select exists (
    select 1 from public.quantity_events e
    where e.id = p_event and e.item_id = p_item and e.user_id = (select auth.uid())
      and e.delta < 0 and e.reverts_event_id is null
      and not exists (select 1 from public.quantity_events u where u.reverts_event_id = e.id))
$$;

create or replace function private.is_own_receipt(p_receipt uuid, p_org uuid) returns boolean
language sql stable security definer set search_path = ''
as $$
  select exists (
    select 1 from public.transfer_receipts r
    where r.id = p_receipt and r.source_org_id = p_org and r.created_by = (select auth.uid())
      and r.reverted_at is null)
$$;

create or replace function private.job_material_lines_check_links() returns trigger
language plpgsql set search_path = ''
as $$
begin
  if current_user not in ('authenticated', 'anon') then
    return new;
  end if;
  if new.quantity_event_id is not null and new.transfer_receipt_id is not null then
    raise exception 'invalid_event';
  end if;
  if new.quantity_event_id is not null
     and not private.is_own_removal(new.quantity_event_id, new.item_id) then
    raise exception 'invalid_event';
  end if;
  if new.transfer_receipt_id is not null
     and not private.is_own_receipt(new.transfer_receipt_id, new.organization_id) then
    raise exception 'invalid_event';
  end if;
  return new;
end
$$;

drop trigger if exists job_material_lines_check_links on public.job_material_lines;
create trigger job_material_lines_check_links
  before insert on public.job_material_lines
  for each row execute function private.job_material_lines_check_links();

-- ---------------------------------------------------------------------------
-- Links made by triggers, so they hold whatever body the stock procedures have.
-- ---------------------------------------------------------------------------

-- A cart commit writes both sides' events, then its receipt: the receipt claims the unlinked
-- transfer events of its items by its author written with it (the same transaction id, xmin).
create or replace function private.transfer_receipts_link_events() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
  update public.quantity_events e set transfer_receipt_id = new.id
  from public.transfer_receipts r
  where r.id = new.id and e.xmin = r.xmin
    and e.transfer_receipt_id is null and e.client_request_id is null and e.reverts_event_id is null
    and e.user_id = new.created_by
    and e.organization_id in (new.source_org_id, new.target_org_id)
    and e.item_id in (select (l ->> 'item_id')::uuid from jsonb_array_elements(new.lines) l
                      union
                      select (l ->> 'target_item_id')::uuid from jsonb_array_elements(new.lines) l);
  return null;
end
$$;

drop trigger if exists transfer_receipts_link_events on public.transfer_receipts;
create trigger transfer_receipts_link_events
  after insert on public.transfer_receipts
  for each row execute function private.transfer_receipts_link_events();

-- A line a procedure writes (a commit with a job, a removal for a job) names the receipt or
-- the removal of its own transaction: the procedure holds the item's lock, so the newest of
-- them since the transaction began is its own.
-- Runs as the caller: a client's own links are checked by job_material_lines_check_links.
create or replace function private.job_material_lines_link_server() returns trigger
language plpgsql set search_path = ''
as $$
begin
  if current_user in ('authenticated', 'anon') then
    return new;
  end if;
  if new.item_id is null or new.quantity_event_id is not null or new.transfer_receipt_id is not null then
    return new;
  end if;
  select r.id into new.transfer_receipt_id
  from public.transfer_receipts r
  where r.created_at >= now() and r.created_by = new.created_by and r.source_org_id = new.organization_id
    and exists (select 1 from jsonb_array_elements(r.lines) l where (l ->> 'item_id')::uuid = new.item_id)
  order by r.created_at desc
  limit 1;
  if new.transfer_receipt_id is null then
    select e.id into new.quantity_event_id
    from public.quantity_events e
    where e.item_id = new.item_id and e.created_at >= now() and e.user_id = new.created_by
      and e.delta < 0 and e.reverts_event_id is null and e.transfer_receipt_id is null
    order by e.created_at desc, e.id desc
    limit 1;
  end if;
  return new;
end
$$;

drop trigger if exists job_material_lines_link_server on public.job_material_lines;
create trigger job_material_lines_link_server
  before insert on public.job_material_lines
  for each row execute function private.job_material_lines_link_server();

-- ---------------------------------------------------------------------------
-- Helpers
-- ---------------------------------------------------------------------------

-- May the caller take back a change of p_org made by p_author at p_at?
create or replace function private.may_undo(p_org uuid, p_author uuid, p_at timestamptz, p_right text)
returns boolean
language sql stable security definer set search_path = public
as $$
  select private.is_admin(p_org)
      or (p_author = auth.uid() and p_at > now() - interval '24 hours'
          and private.has_permission(p_org, p_right))
$$;

-- The opposite of p_event, applied to the locked item p_item: the item's new quantity and
-- the undo event. The caller has checked that the result is not below zero.
create or replace function private.write_undo(
  p_event public.quantity_events, p_item public.items, p_user uuid, p_request_id text)
returns public.quantity_events
language plpgsql security definer set search_path = public
as $$
declare
  v_undo public.quantity_events;
begin
  update public.items set quantity = p_item.quantity - p_event.delta where id = p_item.id;
  insert into public.quantity_events
    (organization_id, item_id, user_id, delta, quantity_before, quantity_after, note,
     client_request_id, reverts_event_id, created_at)
  values (p_item.organization_id, p_item.id, p_user, -p_event.delta, p_item.quantity,
          p_item.quantity - p_event.delta, 'undo', p_request_id, p_event.id, clock_timestamp())
  returning * into v_undo;
  return v_undo;
end
$$;

-- Removes the material lines of a change being undone; a closed job keeps its lines, and
-- then nothing is undone.
create or replace function private.take_back_materials(p_event uuid, p_receipt uuid)
returns void
language plpgsql security definer set search_path = public
as $$
declare
  v_closed text;
begin
  select j.name into v_closed
  from public.job_material_lines m join public.jobs j on j.id = m.job_id
  where (m.quantity_event_id = p_event or m.transfer_receipt_id = p_receipt)
    and j.status <> 'open'
  limit 1;
  if found then
    raise exception 'undo_job_closed: %', v_closed;
  end if;
  delete from public.job_material_lines m
  where m.quantity_event_id = p_event or m.transfer_receipt_id = p_receipt;
end
$$;

-- ---------------------------------------------------------------------------
-- revert_quantity_event: takes back one stock change. Locks the item like
-- adjust_item_quantity; a repeated request id answers with the first undo.
-- ---------------------------------------------------------------------------
create or replace function public.revert_quantity_event(p_event_id uuid, p_client_request_id text)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
  v_request text := nullif(btrim(p_client_request_id), '');
  v_event public.quantity_events;
  v_item public.items;
  v_undo public.quantity_events;
  v_replay public.quantity_events;
begin
  if v_request is null then
    raise exception 'request_id_required';
  end if;
  select * into v_replay from public.quantity_events where client_request_id = v_request;
  if found then
    if v_replay.user_id <> v_uid or v_replay.reverts_event_id is distinct from p_event_id then
      raise exception 'duplicate_request';
    end if;
    return to_jsonb(v_replay);
  end if;

  select * into v_event from public.quantity_events where id = p_event_id;
  if not found or not private.is_member(v_event.organization_id) then
    raise exception 'not_found';
  end if;
  if v_event.reverts_event_id is not null then
    raise exception 'undo_of_undo';
  end if;
  -- Transfers are taken back whole from their receipt; the halves of a move into a new
  -- variation (no request id of their own) only together.
  if v_event.transfer_receipt_id is not null or v_event.client_request_id is null
     or v_event.client_request_id like '%:variation'
     or exists (select 1 from public.quantity_events p
                where p.client_request_id = v_event.client_request_id || ':variation') then
    raise exception 'not_undoable';
  end if;

  select * into v_item from public.items where id = v_event.item_id for update;
  if not found or v_item.deleted_at is not null or v_item.organization_id <> v_event.organization_id then
    raise exception 'item_gone';
  end if;
  if not private.may_undo(v_event.organization_id, v_event.user_id, v_event.created_at, 'adjust_quantity') then
    if v_event.user_id = v_uid and private.has_permission(v_event.organization_id, 'adjust_quantity') then
      raise exception 'undo_expired';
    end if;
    raise exception 'forbidden';
  end if;

  -- A duplicate that held the lock before us has committed by now.
  select * into v_replay from public.quantity_events where client_request_id = v_request;
  if found then
    if v_replay.user_id <> v_uid or v_replay.reverts_event_id is distinct from p_event_id then
      raise exception 'duplicate_request';
    end if;
    return to_jsonb(v_replay);
  end if;
  if exists (select 1 from public.quantity_events u where u.reverts_event_id = v_event.id) then
    raise exception 'already_undone';
  end if;
  if private.has_live_variations(v_item.id) then
    raise exception 'has_variations';
  end if;
  if v_item.quantity::bigint - v_event.delta < 0 then
    raise exception 'undo_below_zero';
  end if;
  if v_item.quantity::bigint - v_event.delta > 2147483647 then
    raise exception 'invalid_quantity';
  end if;

  perform private.take_back_materials(v_event.id, null);
  v_undo := private.write_undo(v_event, v_item, v_uid, v_request);
  return to_jsonb(v_undo);
end
$$;

-- ---------------------------------------------------------------------------
-- revert_transfer: every line of the receipt moves back in one step, or nothing does. The
-- refusal names the lines the destination no longer holds (or whose item is gone).
-- ---------------------------------------------------------------------------
create or replace function public.revert_transfer(p_receipt_id uuid, p_client_request_id text)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
  v_request text := nullif(btrim(p_client_request_id), '');
  v_receipt public.transfer_receipts;
  v_key_a bigint;
  v_key_b bigint;
  v_ev public.quantity_events;
  v_item public.items;
  v_missing text[] := '{}';
  v_name text;
  v_count integer := 0;
begin
  if v_request is null then
    raise exception 'request_id_required';
  end if;
  select * into v_receipt from public.transfer_receipts where revert_request_id = v_request;
  if found then
    if v_receipt.id <> p_receipt_id or v_receipt.reverted_by <> v_uid then
      raise exception 'duplicate_request';
    end if;
    return jsonb_build_object('receipt_id', v_receipt.id, 'line_count', v_receipt.line_count,
                              'total_units', v_receipt.total_units,
                              'reverted_at', v_receipt.reverted_at, 'replayed', true);
  end if;

  select * into v_receipt from public.transfer_receipts where id = p_receipt_id;
  if not found or not (private.is_member(v_receipt.source_org_id)
                       or private.is_member(v_receipt.target_org_id)) then
    raise exception 'not_found';
  end if;

  -- The locks of a commit, in its order: both inventories, then the items by id.
  v_key_a := hashtextextended('corvane.transfer:' || v_receipt.source_org_id::text, 0);
  v_key_b := hashtextextended('corvane.transfer:' || v_receipt.target_org_id::text, 0);
  perform pg_advisory_xact_lock(least(v_key_a, v_key_b));
  perform pg_advisory_xact_lock(greatest(v_key_a, v_key_b));

  select * into v_receipt from public.transfer_receipts where id = p_receipt_id for update;
  if v_receipt.revert_request_id = v_request and v_receipt.reverted_by = v_uid then
    return jsonb_build_object('receipt_id', v_receipt.id, 'line_count', v_receipt.line_count,
                              'total_units', v_receipt.total_units,
                              'reverted_at', v_receipt.reverted_at, 'replayed', true);
  end if;
  if not private.may_undo(v_receipt.source_org_id, v_receipt.created_by, v_receipt.created_at, 'transfer')
     or not private.is_member(v_receipt.target_org_id) then
    if v_receipt.created_by = v_uid and private.has_permission(v_receipt.source_org_id, 'transfer')
       and private.is_member(v_receipt.target_org_id) then
      raise exception 'undo_expired';
    end if;
    raise exception 'forbidden';
  end if;
  if v_receipt.reverted_at is not null then
    raise exception 'already_undone';
  end if;
  if not exists (select 1 from public.quantity_events e where e.transfer_receipt_id = v_receipt.id) then
    -- Committed before transfers kept their events together.
    raise exception 'not_undoable';
  end if;

  perform 1 from public.items
  where id in (select e.item_id from public.quantity_events e where e.transfer_receipt_id = v_receipt.id)
  order by id
  for update;

  -- Destination side first (stock leaves it), then the source gets it back; in commit order.
  for v_ev in
    select e.* from public.quantity_events e
    where e.transfer_receipt_id = v_receipt.id
    order by (e.delta > 0) desc, e.created_at, e.id
  loop
    select * into v_item from public.items where id = v_ev.item_id;
    v_name := coalesce(v_item.name, 'Item');
    if exists (select 1 from public.quantity_events u where u.reverts_event_id = v_ev.id) then
      raise exception 'already_undone';
    end if;
    if v_item.id is null or v_item.deleted_at is not null
       or v_item.organization_id <> v_ev.organization_id
       or private.has_live_variations(v_item.id)
       or v_item.quantity < v_ev.delta then
      if not v_name = any(v_missing) then
        v_missing := array_append(v_missing, v_name);
      end if;
      continue;
    end if;
    perform private.write_undo(v_ev, v_item, v_uid, null);
    v_count := v_count + 1;
  end loop;

  if cardinality(v_missing) > 0 then
    raise exception 'transfer_lines_gone: %', array_to_string(v_missing, ', ');
  end if;

  perform private.take_back_materials(null, v_receipt.id);
  update public.transfer_receipts
  set reverted_at = now(), reverted_by = v_uid, revert_request_id = v_request
  where id = v_receipt.id
  returning * into v_receipt;

  return jsonb_build_object('receipt_id', v_receipt.id, 'line_count', v_receipt.line_count,
                            'total_units', v_receipt.total_units,
                            'reverted_at', v_receipt.reverted_at);
end
$$;

-- ---------------------------------------------------------------------------
-- revert_import: every stock change of one import run (named by the request id it was made
-- with) is taken back in one step, or none is. Items, folders and field changes the import
-- made stay. Changes of the run already undone one by one are left out.
-- ---------------------------------------------------------------------------
create or replace function public.revert_import(p_import_request_id text, p_client_request_id text)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
  v_request text := nullif(btrim(p_client_request_id), '');
  v_run public.csv_import_runs;
  v_prefix text;
  v_ids uuid[];
  v_ev public.quantity_events;
  v_item public.items;
  v_missing text[] := '{}';
  v_count integer := 0;
begin
  if v_request is null then
    raise exception 'request_id_required';
  end if;
  select * into v_run from public.csv_import_runs where revert_request_id = v_request;
  if found then
    if v_run.request_id is distinct from p_import_request_id or v_run.reverted_by <> v_uid then
      raise exception 'duplicate_request';
    end if;
    return jsonb_build_object('import_request_id', v_run.request_id,
                              'reverted_at', v_run.reverted_at, 'replayed', true);
  end if;

  select * into v_run from public.csv_import_runs where request_id = p_import_request_id;
  if not found or not private.is_member(v_run.organization_id) then
    raise exception 'not_found';
  end if;
  if not private.is_admin(v_run.organization_id) then
    raise exception 'forbidden';
  end if;
  -- The lock an import of this inventory takes.
  perform pg_advisory_xact_lock(hashtextextended('corvane.import:' || v_run.organization_id::text, 0));
  select * into v_run from public.csv_import_runs where request_id = p_import_request_id for update;
  if v_run.revert_request_id = v_request and v_run.reverted_by = v_uid then
    return jsonb_build_object('import_request_id', v_run.request_id,
                              'reverted_at', v_run.reverted_at, 'replayed', true);
  end if;
  if v_run.reverted_at is not null then
    raise exception 'already_undone';
  end if;

  -- The run's events carry its request id, a colon and the row's record number, and were
  -- written in its transaction (so not before the run's own time).
  v_prefix := v_run.request_id || ':';
  select coalesce(array_agg(e.id order by e.created_at desc, e.id desc), '{}') into v_ids
  from public.quantity_events e
  where e.organization_id = v_run.organization_id
    and e.created_at >= v_run.created_at
    and e.user_id = v_run.user_id
    and left(e.client_request_id, length(v_prefix)) = v_prefix
    and substr(e.client_request_id, length(v_prefix) + 1) ~ '^[0-9]+$'
    and not exists (select 1 from public.quantity_events u where u.reverts_event_id = e.id);
  if cardinality(v_ids) = 0 then
    raise exception 'nothing_to_undo';
  end if;

  perform 1 from public.items
  where id in (select e.item_id from public.quantity_events e where e.id = any(v_ids))
  order by id
  for update;

  -- Newest first, so an item the file named twice steps back through both changes.
  for v_ev in
    select * from public.quantity_events e where e.id = any(v_ids)
    order by e.created_at desc, e.id desc
  loop
    -- Undone on its own while we waited for the items.
    if exists (select 1 from public.quantity_events u where u.reverts_event_id = v_ev.id) then
      continue;
    end if;
    select * into v_item from public.items where id = v_ev.item_id;
    if v_item.deleted_at is not null or v_item.organization_id <> v_ev.organization_id
       or private.has_live_variations(v_item.id)
       or v_item.quantity::bigint - v_ev.delta < 0
       or v_item.quantity::bigint - v_ev.delta > 2147483647 then
      if not v_item.name = any(v_missing) then
        v_missing := array_append(v_missing, v_item.name);
      end if;
      continue;
    end if;
    perform private.write_undo(v_ev, v_item, v_uid, null);
    v_count := v_count + 1;
  end loop;

  if cardinality(v_missing) > 0 then
    raise exception 'import_lines_gone: %',
      array_to_string(v_missing[1:10], ', ')
      || case when cardinality(v_missing) > 10
              then ' and ' || (cardinality(v_missing) - 10) || ' more' else '' end;
  end if;

  update public.csv_import_runs
  set reverted_at = now(), reverted_by = v_uid, revert_request_id = v_request
  where request_id = v_run.request_id
  returning * into v_run;
  return jsonb_build_object('import_request_id', v_run.request_id, 'reverted_count', v_count,
                            'reverted_at', v_run.reverted_at);
end
$$;

revoke all on function
  public.revert_quantity_event(uuid, text),
  public.revert_transfer(uuid, text),
  public.revert_import(text, text)
from public, anon;
grant execute on function
  public.revert_quantity_event(uuid, text),
  public.revert_transfer(uuid, text),
  public.revert_import(text, text)
to authenticated;

revoke all on function
  private.transfer_receipts_link_events(),
  private.job_material_lines_link_server(),
  private.job_material_lines_check_links(),
  private.is_own_removal(uuid, uuid),
  private.is_own_receipt(uuid, uuid),
  private.may_undo(uuid, uuid, timestamptz, text),
  private.write_undo(public.quantity_events, public.items, uuid, text),
  private.take_back_materials(uuid, uuid)
from public, anon, authenticated;
grant execute on function
  private.transfer_receipts_link_events(),
  private.job_material_lines_link_server(),
  private.job_material_lines_check_links(),
  private.is_own_removal(uuid, uuid),
  private.is_own_receipt(uuid, uuid),
  private.may_undo(uuid, uuid, timestamptz, text),
  private.write_undo(public.quantity_events, public.items, uuid, text),
  private.take_back_materials(uuid, uuid)
to service_role;
-- The material lines' triggers run as the caller.
grant execute on function private.job_material_lines_check_links(), private.job_material_lines_link_server(),
  private.is_own_removal(uuid, uuid), private.is_own_receipt(uuid, uuid) to authenticated;
