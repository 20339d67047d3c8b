-- An item's stock lives either on the item or in its variations, never both. Giving an item
-- that holds units its first variation hid those units: totals count only the variations and
-- nothing adjusts a parent that has them. A variation under a parent that holds stock is now
-- refused ("parent_has_stock: <parent name>"), on insert and when an item is moved under a
-- parent. move_stock_to_new_variation creates the variation and moves the parent's units into
-- it in one call instead.

-- The parent row is share-locked, so a stock adjustment of the parent (which locks it for
-- update, then looks for variations) and a new variation never both pass.
create or replace function private.items_check_parent_stock() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
  v_parent public.items;
begin
  if new.parent_item_id is null
     or (tg_op = 'UPDATE' and new.parent_item_id is not distinct from old.parent_item_id) then
    return new;
  end if;
  select * into v_parent from public.items p where p.id = new.parent_item_id for share;
  if found and v_parent.quantity > 0 then
    raise exception 'parent_has_stock: %', v_parent.name;
  end if;
  return new;
end
$$;

drop trigger if exists items_check_parent_stock on public.items;
create trigger items_check_parent_stock
  before insert or update of parent_item_id on public.items
  for each row execute function private.items_check_parent_stock();

-- The answer of a move made before with this request id, or null. The request id names the
-- parent's event; the variation's event carries it with ":variation" appended.
create or replace function private.replayed_variation_move(
  p_request_id text, p_user uuid, p_parent uuid)
returns jsonb
language plpgsql stable security definer set search_path = public
as $$
declare
  v_out jsonb;
  v_in public.quantity_events;
begin
  v_out := private.replayed_event(p_request_id, p_user, p_parent);
  if v_out is null then
    return null;
  end if;
  select * into v_in from public.quantity_events
  where client_request_id = p_request_id || ':variation';
  if not found or v_in.user_id <> p_user then
    raise exception 'duplicate_request';
  end if;
  return jsonb_build_object(
    'parent', (select private.item_json(i) from public.items i where i.id = p_parent),
    'variation', (select private.item_json(i) from public.items i where i.id = v_in.item_id),
    'moved', v_in.delta,
    'events', jsonb_build_array(v_out, to_jsonb(v_in)));
end
$$;

-- ---------------------------------------------------------------------------
-- move_stock_to_new_variation: a new variation of the item, holding every unit the item held;
-- the item keeps none. One event pair, both in this transaction: the item −N ("Moved to
-- variation <name>", request id p_client_request_id) and the variation +N ("Moved from
-- <item name>", the request id with ":variation"). A repeated request id answers with the
-- first call's result and changes nothing. Needs "manage_items" and "adjust_quantity".
-- Returns {"parent", "variation", "moved", "events": [item's event, variation's event]}.
-- ---------------------------------------------------------------------------
create or replace function public.move_stock_to_new_variation(
  p_parent_id uuid,
  p_name text,
  p_client_request_id text,
  p_sku text default null,
  p_price_cents bigint default null,
  p_cost_cents bigint default null)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
  v_request text := nullif(btrim(p_client_request_id), '');
  v_name text := btrim(coalesce(p_name, ''));
  v_parent public.items;
  v_variation public.items;
  v_moved integer;
  v_out public.quantity_events;
  v_in public.quantity_events;
  v_replay jsonb;
begin
  if v_request is null then
    raise exception 'request_id_required';
  end if;
  v_replay := private.replayed_variation_move(v_request, v_uid, p_parent_id);
  if v_replay is not null then
    return v_replay;
  end if;
  if v_name = '' then
    raise exception 'invalid_name';
  end if;

  select * into v_parent from public.items
  where id = p_parent_id and deleted_at is null
  for update;
  if not found or not private.is_member(v_parent.organization_id) then
    raise exception 'not_found';
  end if;
  if not private.has_permission(v_parent.organization_id, 'manage_items')
     or not private.has_permission(v_parent.organization_id, 'adjust_quantity') then
    raise exception 'forbidden';
  end if;

  -- A duplicate that held the lock before us has committed by now.
  v_replay := private.replayed_variation_move(v_request, v_uid, p_parent_id);
  if v_replay is not null then
    return v_replay;
  end if;

  if v_parent.parent_item_id is not null then
    raise exception 'invalid_parent';
  end if;
  if v_parent.quantity < 1 then
    raise exception 'parent_has_no_stock';
  end if;
  v_moved := v_parent.quantity;

  begin
    update public.items set quantity = 0 where id = v_parent.id returning * into v_parent;
    v_out := private.record_event(v_parent.organization_id, v_parent.id, v_uid, -v_moved, v_moved,
                                  'Moved to variation ' || v_name, v_request);
    -- The variation starts where the units were counted: the item's folder, currency and
    -- minimum.
    insert into public.items
      (organization_id, folder_id, parent_item_id, name, sku, price_cents, cost_cents, currency,
       min_quantity, quantity, created_by)
    values
      (v_parent.organization_id, v_parent.folder_id, v_parent.id, v_name,
       nullif(btrim(p_sku), ''), p_price_cents, p_cost_cents, v_parent.currency,
       v_parent.min_quantity, v_moved, v_uid)
    returning * into v_variation;
    v_in := private.record_event(v_parent.organization_id, v_variation.id, v_uid, v_moved, 0,
                                 'Moved from ' || v_parent.name, v_request || ':variation');
  exception when unique_violation then
    -- The same request id arrived for another call at the same moment; the block's rollback
    -- undid everything of this one.
    v_replay := private.replayed_variation_move(v_request, v_uid, p_parent_id);
    if v_replay is null then
      raise exception 'duplicate_request';
    end if;
    return v_replay;
  end;

  return jsonb_build_object(
    'parent', private.item_json(v_parent),
    'variation', private.item_json(v_variation),
    'moved', v_moved,
    'events', jsonb_build_array(to_jsonb(v_out), to_jsonb(v_in)));
end
$$;

revoke all on function public.move_stock_to_new_variation(uuid, text, text, text, bigint, bigint)
  from public, anon;
grant execute on function public.move_stock_to_new_variation(uuid, text, text, text, bigint, bigint)
  to authenticated;
revoke all on function private.items_check_parent_stock(),
  private.replayed_variation_move(text, uuid, uuid) from public, anon, authenticated;
grant execute on function private.items_check_parent_stock(),
  private.replayed_variation_move(text, uuid, uuid) to service_role;
