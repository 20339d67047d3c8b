-- Undo of a single item's transfer to another inventory (the item page's transfer, not a
-- cart). transfer_item_quantity now keeps a record of each move: both events, the copy it made
-- (or the item itself when it moved whole) and the folder the item left, so the move can be
-- taken back exactly, once. Clients never read or write the records; the procedures do.

create table if not exists public.item_transfers (
  id uuid primary key default gen_random_uuid(),
  mode text not null check (mode in ('full', 'partial', 'combined')),
  item_id uuid not null references public.items (id) on delete cascade,
  -- The item holding the units at the destination: the copy, the matching item it was
  -- combined with, or the item itself ("full").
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

-- The record of one move; the item as it was before it moved.
create or replace function private.record_item_transfer(
  p_mode text, p_item public.items, p_target_item uuid, p_target_org uuid, p_quantity integer,
  p_out uuid, p_in uuid, p_user uuid)
returns uuid
language sql security definer set search_path = public
as $$
  insert into public.item_transfers
    (mode, item_id, target_item_id, source_org_id, target_org_id, source_folder_id, quantity,
     out_event_id, in_event_id, created_by)
  values (p_mode, p_item.id, p_target_item, p_item.organization_id, p_target_org, p_item.folder_id,
          p_quantity, p_out, p_in, p_user)
  returning id
$$;

-- ---------------------------------------------------------------------------
-- transfer_item_quantity as before (combining with a matching item at the destination, moving
-- the whole item, or copying part of it); its answer carries "transfer_id", the move's record.
-- ---------------------------------------------------------------------------
create or replace function public.transfer_item_quantity(
  p_item_id uuid,
  p_target_org_id uuid,
  p_quantity integer,
  p_target_folder_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
  v_item public.items;
  v_dest public.items;
  v_copy public.items;
  v_sku text;
  v_to_note text;
  v_from_note text;
  v_key_a bigint;
  v_key_b bigint;
  v_out public.quantity_events;
  v_in public.quantity_events;
  v_record uuid;
begin
  if p_quantity is null or p_quantity < 1 then
    raise exception 'invalid_quantity';
  end if;
  select * into v_item from public.items where id = p_item_id and deleted_at is null;
  if not found or not private.is_member(v_item.organization_id) then
    raise exception 'not_found';
  end if;
  if not private.has_permission(v_item.organization_id, 'transfer')
     or p_target_org_id is null or not private.is_member(p_target_org_id) then
    raise exception 'forbidden';
  end if;
  if p_target_org_id = v_item.organization_id then
    raise exception 'same_inventory';
  end if;

  -- The inventories' locks before any row lock, as a cart commit takes them.
  v_key_a := hashtextextended('corvane.transfer:' || v_item.organization_id::text, 0);
  v_key_b := hashtextextended('corvane.transfer:' || p_target_org_id::text, 0);
  perform pg_advisory_xact_lock(least(v_key_a, v_key_b));
  perform pg_advisory_xact_lock(greatest(v_key_a, v_key_b));

  select * into v_item from public.items
  where id = p_item_id and deleted_at is null and organization_id = v_item.organization_id
  for update;
  if not found then  -- moved or deleted before the locks were held
    raise exception 'not_found';
  end if;
  if private.has_live_variations(p_item_id) then
    raise exception 'has_variations';
  end if;
  if p_target_folder_id is not null and not exists (
      select 1 from public.folders f
      where f.id = p_target_folder_id and f.organization_id = p_target_org_id) then
    raise exception 'invalid_folder';
  end if;
  if p_quantity > v_item.quantity then
    raise exception 'insufficient_stock';
  end if;

  v_to_note := 'Transfer to ' || private.org_name(p_target_org_id);
  v_from_note := 'Transfer from ' || private.org_name(v_item.organization_id);

  v_sku := lower(nullif(btrim(v_item.sku), ''));
  select d.* into v_dest from public.items d
  where d.organization_id = p_target_org_id and d.deleted_at is null
    and not private.has_live_variations(d.id)
    and ((v_sku is not null and lower(btrim(d.sku)) = v_sku)
         or lower(btrim(d.name)) = lower(btrim(v_item.name)))
  order by (v_sku is not null and lower(btrim(d.sku)) = v_sku) desc,
           (d.parent_item_id is null) desc, d.created_at, d.id
  limit 1
  for update;

  if found then
    update public.items set quantity = quantity - p_quantity where id = v_item.id;
    v_out := private.record_event(v_item.organization_id, v_item.id, v_uid, -p_quantity,
                                  v_item.quantity, v_to_note);
    update public.items set quantity = quantity + p_quantity where id = v_dest.id;
    v_in := private.record_event(p_target_org_id, v_dest.id, v_uid, p_quantity,
                                 v_dest.quantity, v_from_note);
    v_record := private.record_item_transfer('combined', v_item, v_dest.id, p_target_org_id,
                                             p_quantity, v_out.id, v_in.id, v_uid);
    return jsonb_build_object('mode', 'combined', 'combined', true, 'quantity', p_quantity,
                              'item_id', v_item.id, 'target_item_id', v_dest.id,
                              'target_item_name', v_dest.name, 'transfer_id', v_record);
  end if;

  -- A variation never moves alone (its parent stays here): it is copied.
  if p_quantity = v_item.quantity and v_item.parent_item_id is null then
    v_out := private.record_event(v_item.organization_id, v_item.id, v_uid, -p_quantity,
                                  v_item.quantity, v_to_note);
    update public.items
    set organization_id = p_target_org_id, folder_id = p_target_folder_id
    where id = v_item.id;
    -- Deleted variations go along so no row points at a parent in another inventory.
    update public.items set organization_id = p_target_org_id, folder_id = null
    where parent_item_id = v_item.id;
    v_in := private.record_event(p_target_org_id, v_item.id, v_uid, p_quantity, 0, v_from_note);
    v_record := private.record_item_transfer('full', v_item, v_item.id, p_target_org_id,
                                             p_quantity, v_out.id, v_in.id, v_uid);
    return jsonb_build_object('mode', 'full', 'quantity', p_quantity,
                              'item_id', v_item.id, 'target_item_id', v_item.id,
                              'transfer_id', v_record);
  end if;

  update public.items set quantity = quantity - p_quantity where id = v_item.id;
  v_out := private.record_event(v_item.organization_id, v_item.id, v_uid, -p_quantity,
                                v_item.quantity, v_to_note);
  insert into public.items
    (organization_id, folder_id, name, description, sku, tags, price_cents, cost_cents,
     currency, source_of_purchase, image_path, quantity, min_quantity, created_by)
  values
    (p_target_org_id, p_target_folder_id, v_item.name, v_item.description, v_item.sku,
     v_item.tags, v_item.price_cents, v_item.cost_cents, v_item.currency,
     v_item.source_of_purchase, v_item.image_path, p_quantity, v_item.min_quantity, v_uid)
  returning * into v_copy;
  v_in := private.record_event(p_target_org_id, v_copy.id, v_uid, p_quantity, 0, v_from_note);
  v_record := private.record_item_transfer('partial', v_item, v_copy.id, p_target_org_id,
                                           p_quantity, v_out.id, v_in.id, v_uid);
  return jsonb_build_object('mode', 'partial', 'quantity', p_quantity,
                            'item_id', v_item.id, 'target_item_id', v_copy.id,
                            'transfer_id', v_record);
end
$$;

-- ---------------------------------------------------------------------------
-- revert_item_transfer: the units go back where they came from, in one step. A copy (or the
-- item they were combined with) gives its units back to the item; an item that moved whole
-- moves back into the folder it left (when that folder is still there), which needs it to hold
-- exactly what it brought.
-- ---------------------------------------------------------------------------
create or replace function public.revert_item_transfer(p_transfer_id uuid, p_client_request_id text)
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
    if v_move.id <> p_transfer_id or v_move.reverted_by <> v_uid then
      raise exception 'duplicate_request';
    end if;
    return jsonb_build_object('transfer_id', v_move.id, 'quantity', v_move.quantity, 'replayed', true);
  end if;

  select * into v_move from public.item_transfers where id = p_transfer_id;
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
  select * into v_move from public.item_transfers where id = p_transfer_id for update;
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

revoke all on function private.record_item_transfer(text, public.items, uuid, uuid, integer, uuid, uuid, uuid)
  from public, anon, authenticated;
grant execute on function private.record_item_transfer(text, public.items, uuid, uuid, integer, uuid, uuid, uuid)
  to service_role;
revoke all on function public.transfer_item_quantity(uuid, uuid, integer, uuid),
  public.revert_item_transfer(uuid, text) from public, anon;
grant execute on function public.transfer_item_quantity(uuid, uuid, integer, uuid),
  public.revert_item_transfer(uuid, text) to authenticated;
