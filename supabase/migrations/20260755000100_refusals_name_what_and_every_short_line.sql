-- Refusals say what they are about.
--
-- A cart commit short of stock on several lines stopped at the first, so the user fixed one
-- line, tried again and met the next. It now checks every line before anything moves and
-- refuses once, naming each short line in the message ("insufficient_stock: A (4 on hand,
-- 5 requested); B (0 on hand, 2 requested)") and listing them in the detail as JSON
-- ([{"item_id", "name", "on_hand", "requested"}, …]) so a client can mark the lines.
--
-- "forbidden" from the stock change, the transfers and the item delete carries what was
-- missing in its detail ("adjust_quantity", "transfer", "target_inventory" for a destination
-- the caller is no member of, "manage_items"); the message stays "forbidden".

create or replace function public.commit_transfer_cart(
  p_org_id uuid,
  p_job_name text,
  p_target_org_id uuid,
  p_target_folder_id uuid default null,
  p_job_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
  v_job text := btrim(coalesce(p_job_name, ''));
  v_cart public.transfer_carts;
  v_line record;
  v_dest public.items;
  v_folder uuid;
  v_sku text;
  v_to_note text;
  v_from_note text;
  v_lines jsonb := '[]'::jsonb;
  v_count integer := 0;
  v_units integer := 0;
  v_receipt uuid;
  v_key_a bigint;
  v_key_b bigint;
  v_job_row public.jobs;
  v_materials integer := 0;
  v_short jsonb;
  v_short_text text;
begin
  if not private.has_permission(p_org_id, 'transfer') then
    raise exception 'forbidden' using detail = 'transfer';
  end if;
  if p_target_org_id is null or not private.is_member(p_target_org_id) then
    raise exception 'forbidden' using detail = 'target_inventory';
  end if;
  if p_target_org_id = p_org_id then
    raise exception 'same_inventory';
  end if;
  if v_job = '' then
    raise exception 'invalid_job_name';
  end if;

  -- Every lock in one fixed order, so two commits never wait on each other in a cycle:
  -- both inventories first (transaction advisory locks, lowest key first), then the cart,
  -- then the source items by id. Commits sharing an inventory run one after the other, so
  -- two commits into one inventory cannot each create a copy of the same new item either.
  -- An advisory lock rather than a row lock on the inventory: that one would stall every
  -- insert that references the inventory.
  v_key_a := hashtextextended('corvane.transfer:' || p_org_id::text, 0);
  v_key_b := hashtextextended('corvane.transfer:' || p_target_org_id::text, 0);
  perform pg_advisory_xact_lock(least(v_key_a, v_key_b));
  perform pg_advisory_xact_lock(greatest(v_key_a, v_key_b));

  -- The job stays open until this commit ends: closing it waits for the share lock.
  if p_job_id is not null then
    select * into v_job_row from public.jobs where id = p_job_id for share;
    if not found or not private.is_member(v_job_row.organization_id) then
      raise exception 'job_not_found';
    end if;
    if v_job_row.status <> 'open' then
      raise exception 'job_closed: %', v_job_row.name;
    end if;
  end if;

  select * into v_cart from public.transfer_carts
  where organization_id = p_org_id and user_id = v_uid and status = 'draft'
  for update;
  if not found or not exists (select 1 from public.transfer_cart_lines where cart_id = v_cart.id) then
    raise exception 'cart_empty';
  end if;

  perform 1 from public.items
  where id in (select item_id from public.transfer_cart_lines where cart_id = v_cart.id)
  order by id
  for update;

  -- Every short line at once, before anything moves. Lines the loop below refuses for
  -- another reason (gone, holding variations) are left to it.
  select jsonb_agg(jsonb_build_object('item_id', i.id, 'name', i.name, 'on_hand', i.quantity,
                                      'requested', l.quantity) order by l.created_at, l.id),
         string_agg(format('%s (%s on hand, %s requested)', i.name, i.quantity, l.quantity), '; '
                    order by l.created_at, l.id)
  into v_short, v_short_text
  from public.transfer_cart_lines l
  join public.items i on i.id = l.item_id
  where l.cart_id = v_cart.id and l.quantity > i.quantity
    and i.organization_id = p_org_id and i.deleted_at is null
    and not private.has_live_variations(i.id);
  if v_short_text is not null then
    raise exception 'insufficient_stock: %', v_short_text using detail = v_short::text;
  end if;

  v_to_note := 'Transfer to ' || private.org_name(p_target_org_id) || ': ' || v_job;
  v_from_note := 'Transfer from ' || private.org_name(p_org_id) || ': ' || v_job;

  for v_line in
    select l.quantity as line_qty, l.target_folder_id as line_folder, i.*
    from public.transfer_cart_lines l
    join public.items i on i.id = l.item_id
    where l.cart_id = v_cart.id
    order by l.created_at, l.id
  loop
    if v_line.organization_id <> p_org_id or v_line.deleted_at is not null then
      raise exception 'not_found: %', v_line.name;
    end if;
    if private.has_live_variations(v_line.id) then
      raise exception 'has_variations: %', v_line.name;
    end if;
    if v_line.line_qty > v_line.quantity then
      raise exception 'insufficient_stock: % (% on hand, % requested)',
        v_line.name, v_line.quantity, v_line.line_qty;
    end if;
    v_folder := coalesce(v_line.line_folder, p_target_folder_id);
    if v_folder is not null and not exists (
        select 1 from public.folders f
        where f.id = v_folder and f.organization_id = p_target_org_id) then
      raise exception 'invalid_folder: %', v_line.name;
    end if;

    update public.items set quantity = quantity - v_line.line_qty where id = v_line.id;
    perform private.record_event(p_org_id, v_line.id, v_uid, -v_line.line_qty,
                                 v_line.quantity, v_to_note);

    -- Destination match: same SKU first, then same name; top-level items
    -- before variations, oldest first. Items with variations hold no stock.
    v_sku := lower(nullif(btrim(v_line.sku), ''));
    select d.* into v_dest from public.items d
    where d.organization_id = p_target_org_id and d.deleted_at is null
      and not private.has_live_variations(d.id)
      and ((v_sku is not null and lower(btrim(d.sku)) = v_sku)
           or lower(btrim(d.name)) = lower(btrim(v_line.name)))
    order by (v_sku is not null and lower(btrim(d.sku)) = v_sku) desc,
             (d.parent_item_id is null) desc, d.created_at, d.id
    limit 1
    for update;

    if found then
      update public.items set quantity = quantity + v_line.line_qty where id = v_dest.id;
      perform private.record_event(p_target_org_id, v_dest.id, v_uid, v_line.line_qty,
                                   v_dest.quantity, v_from_note);
    else
      insert into public.items
        (organization_id, folder_id, name, description, sku, tags, price_cents, cost_cents,
         currency, source_of_purchase, image_path, quantity, min_quantity, created_by)
      values
        (p_target_org_id, v_folder, v_line.name, v_line.description, v_line.sku, v_line.tags,
         v_line.price_cents, v_line.cost_cents, v_line.currency, v_line.source_of_purchase,
         v_line.image_path, v_line.line_qty, v_line.min_quantity, v_uid)
      returning * into v_dest;
      perform private.record_event(p_target_org_id, v_dest.id, v_uid, v_line.line_qty, 0,
                                   v_from_note);
    end if;

    v_lines := v_lines || jsonb_build_array(jsonb_build_object(
      'item_id', v_line.id,
      'target_item_id', v_dest.id,
      'name', v_line.name,
      'sku', v_line.sku,
      'quantity', v_line.line_qty,
      'price_cents', v_line.price_cents));
    v_count := v_count + 1;
    v_units := v_units + v_line.line_qty;
  end loop;

  insert into public.transfer_receipts
    (source_org_id, target_org_id, job_name, created_by, line_count, total_units, lines)
  values (p_org_id, p_target_org_id, v_job, v_uid, v_count, v_units, v_lines)
  returning id into v_receipt;

  delete from public.transfer_cart_lines where cart_id = v_cart.id;
  update public.transfer_carts
  set job_name = v_job, target_org_id = p_target_org_id, target_folder_id = p_target_folder_id
  where id = v_cart.id;

  -- The moved lines become the job's materials, as the stock sheet records a removal: the
  -- source inventory, its item, the units moved, no prices.
  if p_job_id is not null then
    insert into public.job_material_lines
      (job_id, organization_id, item_id, item_name, item_sku, quantity, source, note, created_by)
    select p_job_id, p_org_id, (l ->> 'item_id')::uuid, l ->> 'name', l ->> 'sku',
           (l ->> 'quantity')::integer, 'inventory',
           'Stock transfer → ' || private.org_name(p_target_org_id), v_uid
    from jsonb_array_elements(v_lines) with ordinality as e(l, n)
    order by e.n;
    get diagnostics v_materials = row_count;
  end if;

  -- The lines as moved (not as any client last saw them), for job materials and e-mails.
  return jsonb_build_object('line_count', v_count, 'total_units', v_units,
                            'receipt_id', v_receipt, 'cart_id', v_cart.id, 'lines', v_lines,
                            'material_count', v_materials);
end
$$;

revoke all on function public.commit_transfer_cart(uuid, text, uuid, uuid, uuid) from public, anon;
grant execute on function public.commit_transfer_cart(uuid, text, uuid, uuid, uuid) to authenticated;

create or replace function public.adjust_item_quantity(
  p_item_id uuid,
  p_delta integer,
  p_client_request_id text default null,
  p_note text default null)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
  v_request text := nullif(btrim(p_client_request_id), '');
  v_item public.items;
  v_after bigint;
  v_replay jsonb;
  v_event public.quantity_events;
begin
  if v_request is not null then
    v_replay := private.replayed_event(v_request, v_uid, p_item_id);
    if v_replay is not null then
      return v_replay;
    end if;
  end if;
  if p_delta is null or p_delta = 0 then
    raise exception 'invalid_quantity';
  end if;

  select * into v_item from public.items
  where id = p_item_id and deleted_at is null
  for update;
  if not found or not private.is_member(v_item.organization_id) then
    raise exception 'not_found';
  end if;
  if not private.has_permission(v_item.organization_id, 'adjust_quantity') then
    raise exception 'forbidden' using detail = 'adjust_quantity';
  end if;

  -- A duplicate that held the lock before us has committed by now.
  if v_request is not null then
    v_replay := private.replayed_event(v_request, v_uid, p_item_id);
    if v_replay is not null then
      return v_replay;
    end if;
  end if;

  if private.has_live_variations(p_item_id) then
    raise exception 'has_variations';
  end if;
  v_after := v_item.quantity::bigint + p_delta;
  if v_after < 0 then
    raise exception 'insufficient_stock';
  end if;
  if v_after > 2147483647 then
    raise exception 'invalid_quantity';
  end if;

  begin
    update public.items set quantity = v_after where id = p_item_id;
    v_event := private.record_event(v_item.organization_id, p_item_id, v_uid, p_delta,
                                    v_item.quantity, p_note, v_request);
  exception when unique_violation then
    -- The same request id arrived for another item at the same moment; the
    -- block's rollback undid our update, so nothing is applied twice.
    return private.replayed_event(v_request, v_uid, p_item_id);
  end;
  return to_jsonb(v_event);
end
$$;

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
  if not private.has_permission(v_item.organization_id, 'transfer') then
    raise exception 'forbidden' using detail = 'transfer';
  end if;
  if p_target_org_id is null or not private.is_member(p_target_org_id) then
    raise exception 'forbidden' using detail = 'target_inventory';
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

create or replace function public.soft_delete_item(p_item_id uuid)
returns void
language plpgsql security definer set search_path = public
as $$
declare
  v_item public.items;
begin
  perform private.require_uid();
  select * into v_item from public.items
  where id = p_item_id and deleted_at is null
  for update;
  if not found or not private.is_member(v_item.organization_id) then
    raise exception 'not_found';
  end if;
  if not private.has_permission(v_item.organization_id, 'manage_items') then
    raise exception 'forbidden' using detail = 'manage_items';
  end if;
  update public.items set deleted_at = now()
  where deleted_at is null and (id = p_item_id or parent_item_id = p_item_id);
end
$$;
