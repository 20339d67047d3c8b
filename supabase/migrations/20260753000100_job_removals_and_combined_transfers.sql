-- Two stock changes that each took two steps, now one call each.
--
-- remove_stock_for_job: units removed for a job. The stock sheet removed the units first and
-- then wrote the job's material line; with the job closed meanwhile the second step was
-- refused and the units were gone with no line to show where. Now the job is checked first,
-- and the removal, its event and the material line are written in one transaction: a closed
-- job ("job_closed: <name>") or one the caller cannot see ("job_not_found") changes nothing.
--
-- transfer_item_quantity: a single-item transfer always made a new row at the destination
-- (or moved the row itself), so the destination could end with two items of one SKU. It now
-- adds to the destination's matching item as a cart commit does (same SKU first, then same
-- name; top-level items before variations, oldest first), and takes the same inventory locks
-- as a commit, so the two never create a copy of one item each.

-- ---------------------------------------------------------------------------
-- remove_stock_for_job: removes p_quantity units of the item and records them on the job.
-- Returns {"event": the item's quantity event, "material_line": the job's new line}; a
-- repeated request id answers {"event": the first call's event, "replayed": true} and changes
-- nothing. Needs "adjust_quantity" in the item's inventory and an open job the caller sees.
-- ---------------------------------------------------------------------------
create or replace function public.remove_stock_for_job(
  p_item_id uuid,
  p_quantity integer,
  p_job_id uuid,
  p_client_request_id text,
  p_note text default null,
  p_job_note text default null)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
  v_request text := nullif(btrim(p_client_request_id), '');
  v_job public.jobs;
  v_item public.items;
  v_event public.quantity_events;
  v_line public.job_material_lines;
  v_replay jsonb;
begin
  if v_request is null then
    raise exception 'request_id_required';
  end if;
  v_replay := private.replayed_event(v_request, v_uid, p_item_id);
  if v_replay is not null then
    return jsonb_build_object('event', v_replay, 'replayed', true);
  end if;
  if p_quantity is null or p_quantity < 1 then
    raise exception 'invalid_quantity';
  end if;

  -- The job first (closing it waits for this share lock until the removal commits), then the
  -- item: the order a cart commit takes them in.
  select * into v_job from public.jobs where id = p_job_id for share;
  if not found or not private.is_member(v_job.organization_id) then
    raise exception 'job_not_found';
  end if;
  if v_job.status <> 'open' then
    raise exception 'job_closed: %', v_job.name;
  end if;

  select * into v_item from public.items
  where id = p_item_id and deleted_at is null
  for update;
  if not found or not private.is_member(v_item.organization_id) then
    raise exception 'not_found';
  end if;
  if not private.has_permission(v_item.organization_id, 'adjust_quantity') then
    raise exception 'forbidden';
  end if;

  -- A duplicate that held the lock before us has committed by now.
  v_replay := private.replayed_event(v_request, v_uid, p_item_id);
  if v_replay is not null then
    return jsonb_build_object('event', v_replay, 'replayed', true);
  end if;

  if private.has_live_variations(p_item_id) then
    raise exception 'has_variations';
  end if;
  if p_quantity > v_item.quantity then
    raise exception 'insufficient_stock';
  end if;

  begin
    update public.items set quantity = quantity - p_quantity where id = p_item_id;
    v_event := private.record_event(v_item.organization_id, p_item_id, v_uid, -p_quantity,
                                    v_item.quantity, nullif(btrim(p_note), ''), v_request);
    insert into public.job_material_lines
      (job_id, organization_id, item_id, item_name, item_sku, quantity, unit_price_cents,
       unit_cost_cents, source, note, created_by)
    values
      (v_job.id, v_item.organization_id, v_item.id, v_item.name, nullif(btrim(v_item.sku), ''),
       p_quantity, v_item.price_cents, v_item.cost_cents, 'inventory',
       nullif(btrim(p_job_note), ''), v_uid)
    returning * into v_line;
  exception when unique_violation then
    -- The same request id arrived for another item at the same moment; the block's rollback
    -- undid this call's writes.
    v_replay := private.replayed_event(v_request, v_uid, p_item_id);
    if v_replay is null then
      raise exception 'duplicate_request';
    end if;
    return jsonb_build_object('event', v_replay, 'replayed', true);
  end;

  return jsonb_build_object('event', to_jsonb(v_event), 'material_line', to_jsonb(v_line));
end
$$;

revoke all on function public.remove_stock_for_job(uuid, integer, uuid, text, text, text)
  from public, anon;
grant execute on function public.remove_stock_for_job(uuid, integer, uuid, text, text, text)
  to authenticated;

-- ---------------------------------------------------------------------------
-- transfer_item_quantity: returns {"mode", "quantity", "item_id", "target_item_id"} and, when
-- the units went to an item already at the destination, "combined": true with that item's
-- "target_item_name" (mode "combined"; the source item stays, with what is left). Otherwise
-- as before: "full" moves the row itself, "partial" makes a copy at the destination.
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
    perform private.record_event(v_item.organization_id, v_item.id, v_uid, -p_quantity,
                                 v_item.quantity, v_to_note);
    update public.items set quantity = quantity + p_quantity where id = v_dest.id;
    perform private.record_event(p_target_org_id, v_dest.id, v_uid, p_quantity,
                                 v_dest.quantity, v_from_note);
    return jsonb_build_object('mode', 'combined', 'combined', true, 'quantity', p_quantity,
                              'item_id', v_item.id, 'target_item_id', v_dest.id,
                              'target_item_name', v_dest.name);
  end if;

  -- A variation never moves alone (its parent stays here): it is copied.
  if p_quantity = v_item.quantity and v_item.parent_item_id is null then
    perform private.record_event(v_item.organization_id, v_item.id, v_uid, -p_quantity,
                                 v_item.quantity, v_to_note);
    update public.items
    set organization_id = p_target_org_id, folder_id = p_target_folder_id
    where id = v_item.id;
    -- Deleted variations go along so no row points at a parent in another inventory.
    update public.items set organization_id = p_target_org_id, folder_id = null
    where parent_item_id = v_item.id;
    perform private.record_event(p_target_org_id, v_item.id, v_uid, p_quantity, 0, v_from_note);
    return jsonb_build_object('mode', 'full', 'quantity', p_quantity,
                              'item_id', v_item.id, 'target_item_id', v_item.id);
  end if;

  update public.items set quantity = quantity - p_quantity where id = v_item.id;
  perform private.record_event(v_item.organization_id, v_item.id, v_uid, -p_quantity,
                               v_item.quantity, v_to_note);
  insert into public.items
    (organization_id, folder_id, name, description, sku, tags, price_cents, cost_cents,
     currency, source_of_purchase, image_path, quantity, min_quantity, created_by)
  values
    (p_target_org_id, p_target_folder_id, v_item.name, v_item.description, v_item.sku,
     v_item.tags, v_item.price_cents, v_item.cost_cents, v_item.currency,
     v_item.source_of_purchase, v_item.image_path, p_quantity, v_item.min_quantity, v_uid)
  returning * into v_copy;
  perform private.record_event(p_target_org_id, v_copy.id, v_uid, p_quantity, 0, v_from_note);
  return jsonb_build_object('mode', 'partial', 'quantity', p_quantity,
                            'item_id', v_item.id, 'target_item_id', v_copy.id);
end
$$;
