-- Transfer commits and receipt visibility, revised.
--
-- commit_transfer_cart took its row locks in two orders (source items by id, destination
-- matches in line order), so two carts moving stock in opposite directions between the same
-- inventories could deadlock; it now takes every lock in one fixed order before touching
-- anything. Its answer also carries the lines it moved ("lines"), so callers record and mail
-- what moved rather than their own copy of the cart.
--
-- A receipt viewer list kept rows of admins later made staff; such a list then let no admin
-- view the receipts. Only viewers who are still admins of the inventory count now.

create or replace function public.commit_transfer_cart(
  p_org_id uuid,
  p_job_name text,
  p_target_org_id uuid,
  p_target_folder_id uuid default null)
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
begin
  if not private.has_permission(p_org_id, 'transfer')
     or p_target_org_id is null or not private.is_member(p_target_org_id) then
    raise exception 'forbidden';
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

  -- The lines as moved (not as any client last saw them), for job materials and e-mails.
  return jsonb_build_object('line_count', v_count, 'total_units', v_units,
                            'receipt_id', v_receipt, 'cart_id', v_cart.id, 'lines', v_lines);
end
$$;

create or replace function private.can_view_receipts(p_org uuid) returns boolean
language sql stable security definer set search_path = public
as $$
  select private.is_admin(p_org)
     and (not exists (select 1 from public.transfer_receipt_viewers v
                      join public.memberships m
                        on m.organization_id = v.organization_id and m.user_id = v.user_id
                       and m.role = 'admin'
                      where v.organization_id = p_org)
          or exists (select 1 from public.transfer_receipt_viewers v
                     where v.organization_id = p_org and v.user_id = auth.uid()))
$$;
