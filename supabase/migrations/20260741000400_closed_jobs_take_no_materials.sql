-- Material lines go only onto open jobs. A sheet left open, or a cart committed with a job
-- that was closed elsewhere meanwhile, wrote lines onto a closed job. Every insert into
-- job_material_lines now checks its job under a share lock (so a job being closed at that
-- moment is either still open for the whole insert, or refuses it): "job_closed: <job name>".
--
-- commit_transfer_cart takes the job too (p_job_id, optional) and records the moved lines as
-- the job's materials in the same transaction: with a closed job, or one the caller cannot
-- see, nothing moves at all. Its answer carries "material_count", the lines recorded.

create or replace function private.job_material_lines_open_job() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
  v_status text;
  v_name text;
begin
  select j.status, j.name into v_status, v_name
  from public.jobs j where j.id = new.job_id
  for share;
  -- A missing job is the foreign key's to refuse.
  if found and v_status <> 'open' then
    raise exception 'job_closed: %', v_name;
  end if;
  return new;
end
$$;

drop trigger if exists job_material_lines_open_job on public.job_material_lines;
create trigger job_material_lines_open_job
  before insert on public.job_material_lines
  for each row execute function private.job_material_lines_open_job();

revoke all on function private.job_material_lines_open_job() from public, anon, authenticated;
grant execute on function private.job_material_lines_open_job() to service_role;

-- One signature only: a second overload would make calls by name ambiguous.
drop function if exists public.commit_transfer_cart(uuid, text, uuid, uuid);

create function public.commit_transfer_cart(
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
