-- Undo of a single item's transfer to another inventory (the item page's transfer, not a
-- cart). Each move leaves a record: both events, the item holding the units at the destination
-- and the folder the item left, so the move can be taken back exactly, once. Clients never read
-- or write the records; the procedures do.

create table if not exists public.item_transfers (
  id uuid primary key default gen_random_uuid(),
  mode text not null check (mode in ('full', 'partial')),
  item_id uuid not null references public.items (id) on delete cascade,
  -- The item holding the units at the destination: a copy, the matching item they were added
  -- to, or the item itself ("full").
  target_item_id uuid not null references public.items (id) on delete cascade,
  source_org_id uuid not null references public.organizations (id) on delete cascade,
  target_org_id uuid not null references public.organizations (id) on delete cascade,
  source_folder_id uuid references public.folders (id) on delete set null,
  quantity integer not null check (quantity > 0),
  out_event_id uuid not null references public.quantity_events (id) on delete cascade,
  in_event_id uuid not null references public.quantity_events (id) on delete cascade,
  created_by uuid not null,
  created_at timestamptz not null default now(),
  reverted_at timestamptz,
  reverted_by uuid,
  revert_request_id text unique
);

create index if not exists item_transfers_item_idx on public.item_transfers (item_id);
create index if not exists item_transfers_target_item_idx on public.item_transfers (target_item_id);
create index if not exists item_transfers_source_org_idx on public.item_transfers (source_org_id);
create index if not exists item_transfers_target_org_idx on public.item_transfers (target_org_id);
create index if not exists item_transfers_source_folder_idx on public.item_transfers (source_folder_id);
create index if not exists item_transfers_out_event_idx on public.item_transfers (out_event_id);
create index if not exists item_transfers_in_event_idx on public.item_transfers (in_event_id);

alter table public.item_transfers enable row level security;
revoke all on public.item_transfers from public, anon, authenticated;
grant all on public.item_transfers to service_role;
drop policy if exists item_transfers_procedures_only on public.item_transfers;
create policy item_transfers_procedures_only on public.item_transfers
  for all to authenticated using (false) with check (false);

-- The records are made by triggers, so they hold whatever body transfer_item_quantity has: it
-- writes the item's event, then (moving the item itself or not) the destination's event, both
-- in one transaction (one xmin). A cart commit writes such pairs too; its receipt claims their
-- events and drops their records.

-- An item moving to another inventory leaves its folder: kept for this transaction, for the
-- record of the move.
create or replace function private.items_note_folder_left() returns trigger
language plpgsql set search_path = ''
as $$
begin
  perform set_config('corvane.folder_left_' || replace(old.id::text, '-', ''),
                     coalesce(old.folder_id::text, ''), true);
  return new;
end
$$;

drop trigger if exists items_note_folder_left on public.items;
create trigger items_note_folder_left
  before update of organization_id on public.items
  for each row when (new.organization_id is distinct from old.organization_id)
  execute function private.items_note_folder_left();

create or replace function private.quantity_events_record_move() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
  v_out public.quantity_events;
  v_item public.items;
  v_folder text;
begin
  select o.* into v_out
  from public.quantity_events o, public.quantity_events n
  where n.id = new.id and o.xmin = n.xmin and o.id <> new.id
    and o.user_id = new.user_id and o.client_request_id is null and o.reverts_event_id is null
    and o.transfer_receipt_id is null and o.delta = -new.delta
    and o.organization_id <> new.organization_id
    and not exists (select 1 from public.item_transfers t where t.out_event_id = o.id)
  order by o.created_at desc, o.id desc
  limit 1;
  if v_out.id is null then
    return null;
  end if;
  select * into v_item from public.items where id = v_out.item_id;
  if v_out.item_id = new.item_id then
    v_folder := nullif(current_setting('corvane.folder_left_' || replace(v_out.item_id::text, '-', ''), true), '');
  else
    v_folder := v_item.folder_id::text;
  end if;
  insert into public.item_transfers
    (mode, item_id, target_item_id, source_org_id, target_org_id, source_folder_id, quantity,
     out_event_id, in_event_id, created_by)
  values (case when v_out.item_id = new.item_id then 'full' else 'partial' end,
          v_out.item_id, new.item_id, v_out.organization_id, new.organization_id,
          (select f.id from public.folders f where f.id::text = v_folder),
          new.delta, v_out.id, new.id, new.user_id);
  return null;
end
$$;

drop trigger if exists quantity_events_record_move on public.quantity_events;
create trigger quantity_events_record_move
  after insert on public.quantity_events
  for each row
  when (new.client_request_id is null and new.delta > 0 and new.reverts_event_id is null
        and new.transfer_receipt_id is null)
  execute function private.quantity_events_record_move();

-- The receipt's claim, now also dropping the records of the pairs it claims.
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
  delete from public.item_transfers t
  using public.quantity_events e
  where e.id = t.out_event_id and e.transfer_receipt_id = new.id;
  return null;
end
$$;

-- ---------------------------------------------------------------------------
-- revert_item_transfer: the units go back where they came from, in one step. A copy (or the
-- item they were combined with) gives its units back to the item; an item that moved whole
-- moves back into the folder it left (when that folder is still there), which needs it to hold
-- exactly what it brought.
-- ---------------------------------------------------------------------------
-- The move is named by the item and the item that received its units (as the transfer
-- answered); the caller's newest such move is taken back.
create or replace function public.revert_item_transfer(
  p_item_id uuid, p_target_item_id uuid, p_client_request_id text)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
  v_request text := nullif(btrim(p_client_request_id), '');
  v_move public.item_transfers;
  v_out public.quantity_events;
  v_in public.quantity_events;
  v_item public.items;
  v_there public.items;
begin
  if v_request is null then
    raise exception 'request_id_required';
  end if;
  select * into v_move from public.item_transfers where revert_request_id = v_request;
  if found then
    if v_move.item_id <> p_item_id or v_move.target_item_id <> p_target_item_id
       or v_move.reverted_by <> v_uid then
      raise exception 'duplicate_request';
    end if;
    return jsonb_build_object('transfer_id', v_move.id, 'quantity', v_move.quantity, 'replayed', true);
  end if;

  select * into v_move from public.item_transfers
  where item_id = p_item_id and target_item_id = p_target_item_id and created_by = v_uid
  order by created_at desc, id desc
  limit 1;
  if not found or not (private.is_member(v_move.source_org_id) or private.is_member(v_move.target_org_id)) then
    raise exception 'not_found';
  end if;
  -- The locks of a transfer, in its order: both inventories, then the items (lowest id first),
  -- then the record; two undos of one move queue here.
  perform pg_advisory_xact_lock(least(hashtextextended('corvane.transfer:' || v_move.source_org_id::text, 0),
                                      hashtextextended('corvane.transfer:' || v_move.target_org_id::text, 0)));
  perform pg_advisory_xact_lock(greatest(hashtextextended('corvane.transfer:' || v_move.source_org_id::text, 0),
                                         hashtextextended('corvane.transfer:' || v_move.target_org_id::text, 0)));
  perform 1 from public.items where id in (v_move.item_id, v_move.target_item_id) order by id for update;
  select * into v_move from public.item_transfers where id = v_move.id for update;
  if v_move.revert_request_id = v_request and v_move.reverted_by = v_uid then
    return jsonb_build_object('transfer_id', v_move.id, 'quantity', v_move.quantity, 'replayed', true);
  end if;
  if not private.may_undo(v_move.source_org_id, v_move.created_by, v_move.created_at, 'transfer')
     or not private.is_member(v_move.target_org_id) then
    if v_move.created_by = v_uid and private.has_permission(v_move.source_org_id, 'transfer')
       and private.is_member(v_move.target_org_id) then
      raise exception 'undo_expired';
    end if;
    raise exception 'forbidden';
  end if;
  if v_move.reverted_at is not null then
    raise exception 'already_undone';
  end if;

  select * into v_out from public.quantity_events where id = v_move.out_event_id;
  select * into v_in from public.quantity_events where id = v_move.in_event_id;
  select * into v_there from public.items where id = v_move.target_item_id;
  if v_there.deleted_at is not null or v_there.organization_id <> v_move.target_org_id
     or private.has_live_variations(v_there.id) or v_there.quantity < v_move.quantity
     or (v_move.mode = 'full' and v_there.quantity <> v_move.quantity) then
    raise exception 'transfer_lines_gone: %', v_there.name;
  end if;

  if v_move.mode = 'full' then
    -- The item leaves the destination empty, then arrives home with its units.
    perform private.write_undo(v_in, v_there, v_uid, null);
    update public.items
    set organization_id = v_move.source_org_id,
        folder_id = (select f.id from public.folders f
                     where f.id = v_move.source_folder_id and f.organization_id = v_move.source_org_id)
    where id = v_there.id;
    update public.items set organization_id = v_move.source_org_id, folder_id = null
    where parent_item_id = v_there.id;
    select * into v_item from public.items where id = v_there.id;
    perform private.write_undo(v_out, v_item, v_uid, null);
  else
    select * into v_item from public.items where id = v_move.item_id;
    if v_item.deleted_at is not null or v_item.organization_id <> v_move.source_org_id
       or private.has_live_variations(v_item.id) then
      raise exception 'item_gone';
    end if;
    perform private.write_undo(v_in, v_there, v_uid, null);
    perform private.write_undo(v_out, v_item, v_uid, null);
  end if;

  update public.item_transfers
  set reverted_at = now(), reverted_by = v_uid, revert_request_id = v_request
  where id = v_move.id;
  return jsonb_build_object('transfer_id', v_move.id, 'quantity', v_move.quantity);
end
$$;

revoke all on function private.quantity_events_record_move(), private.transfer_receipts_link_events()
  from public, anon, authenticated;
grant execute on function private.quantity_events_record_move(), private.transfer_receipts_link_events()
  to service_role;
-- The items trigger runs as the caller.
revoke all on function private.items_note_folder_left() from public, anon;
grant execute on function private.items_note_folder_left() to authenticated, service_role;
revoke all on function public.revert_item_transfer(uuid, uuid, text) from public, anon;
grant execute on function public.revert_item_transfer(uuid, uuid, text) to authenticated;
