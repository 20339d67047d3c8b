-- Inventory CSV import as one call: a whole file is applied in one transaction or not at
-- all. Rows without a SKU have no identity and stock deltas are not idempotent, so a file
-- applied halfway could not be resumed safely; a repeated request id answers with the
-- first run's summary instead of applying the file again. The same procedure with
-- p_dry_run computes the plan and rolls every write back, so the preview and the import
-- cannot disagree.

create table if not exists public.csv_import_runs (
  request_id text primary key,
  organization_id uuid not null references public.organizations (id) on delete cascade,
  user_id uuid not null,
  summary jsonb not null,
  created_at timestamptz not null default now()
);

-- Only the procedure reads and writes runs.
alter table public.csv_import_runs enable row level security;
revoke all on public.csv_import_runs from anon, authenticated;

-- Matching by SKU as the import reads it (trimmed, any case). The key leads: right after a
-- bulk load the statistics still call an inventory tiny, and a plan that starts from the
-- inventory's own index then reads every item of it for each row.
create index if not exists items_sku_key_idx
  on public.items (lower(btrim(sku)), organization_id)
  where deleted_at is null and sku is not null;
create index if not exists folders_org_parent_name_idx
  on public.folders (organization_id, parent_folder_id, lower(name));

-- Rows are JSON objects: rec (record number in the file), name, sku, description, folder,
-- quantity, min, price and cost (cents), source, tags (list), parent_sku, and refuse (a
-- reason the client found: the row is skipped with it). p_columns names the file's columns:
-- a column the file does not have leaves that field of a matched item alone.
create or replace function private.import_inventory_apply(
  p_org uuid, p_uid uuid, p_rows jsonb, p_columns jsonb, p_request text)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_cols text[];
  c_desc boolean; c_folder boolean; c_qty boolean; c_min boolean; c_price boolean;
  c_cost boolean; c_source boolean; c_tags boolean;
  r record;
  v jsonb;
  v_rec integer;
  v_name text; v_sku text; v_psku text; v_desc text; v_source text; v_folder_text text;
  v_qty bigint; v_min bigint; v_price bigint; v_cost bigint; v_tags jsonb;
  v_reason text; v_issue text;
  v_parent public.items; v_has_parent boolean;
  v_match public.items; v_matched boolean;
  v_item public.items;
  v_folder uuid; v_fid uuid; v_seg text; v_path text;
  v_has_vars boolean;
  v_changed boolean;
  v_shared integer;
  v_created integer := 0; v_updated integer := 0; v_unchanged integer := 0;
  v_adjusted integer := 0; v_openings integer := 0; v_folders integer := 0; v_skipped integer := 0;
  v_issues text[] := '{}'; v_refused jsonb[] := '{}'; v_restocks jsonb[] := '{}';
  v_new_folders text[] := '{}'; v_notes text[] := '{}'; v_shared_keys text[] := '{}';
begin
  if p_columns is null or jsonb_typeof(p_columns) <> 'array' then
    v_cols := array['name', 'sku', 'description', 'folder', 'quantity', 'min_quantity',
                    'purchase_price', 'cost', 'source', 'tags', 'parent_sku'];
  else
    v_cols := array(select jsonb_array_elements_text(p_columns));
  end if;
  c_desc := 'description' = any(v_cols);
  c_folder := 'folder' = any(v_cols);
  c_qty := 'quantity' = any(v_cols);
  c_min := 'min_quantity' = any(v_cols);
  c_price := 'purchase_price' = any(v_cols);
  c_cost := 'cost' = any(v_cols);
  c_source := 'source' = any(v_cols);
  c_tags := 'tags' = any(v_cols);

  -- Parents first: a variation finds a parent that stands later in the file.
  for r in
    select e.value as row, e.ordinality as ord
    from jsonb_array_elements(p_rows) with ordinality e
    order by nullif(btrim(e.value ->> 'parent_sku'), '') is not null, e.ordinality
  loop
    v := r.row;
    v_rec := coalesce((v ->> 'rec')::integer, r.ord::integer);
    v_name := btrim(v ->> 'name');
    v_sku := nullif(btrim(v ->> 'sku'), '');
    v_psku := nullif(btrim(v ->> 'parent_sku'), '');
    v_desc := nullif(v ->> 'description', '');
    v_source := nullif(v ->> 'source', '');
    v_folder_text := nullif(btrim(v ->> 'folder'), '');
    v_qty := coalesce((v ->> 'quantity')::bigint, 0);
    v_min := coalesce((v ->> 'min')::bigint, 0);
    v_price := (v ->> 'price')::bigint;
    v_cost := (v ->> 'cost')::bigint;
    v_tags := coalesce(v -> 'tags', '[]'::jsonb);
    v_reason := nullif(v ->> 'refuse', '');
    v_issue := null;
    if v_reason is not null then
      v_issue := '“' || coalesce(v_name, '') || '”: ' || v_reason;
    end if;

    -- Parent.
    v_has_parent := false;
    if v_issue is null and v_psku is not null then
      v_parent := null;
      -- The inventory compared as text so only the SKU index can serve the look-up.
      select i.* into v_parent from public.items i
      where lower(btrim(i.sku)) = lower(v_psku) and i.organization_id::text = p_org::text
        and i.deleted_at is null and i.sku is not null
      order by i.created_at, i.id limit 1;
      if v_parent.id is null then
        v_reason := 'parent SKU “' || v_psku || '” not found';
        v_issue := 'Variation “' || v_name || '”: ' || v_reason;
      elsif v_parent.parent_item_id is not null then
        v_reason := 'parent SKU “' || v_psku || '” is a variation itself';
        v_issue := 'Variation “' || v_name || '”: ' || v_reason;
      else
        v_has_parent := true;
      end if;
    end if;

    -- Match by SKU.
    v_matched := false;
    v_has_vars := false;
    if v_issue is null and v_sku is not null then
      v_match := null;
      select i.* into v_match from public.items i
      where lower(btrim(i.sku)) = lower(v_sku) and i.organization_id::text = p_org::text
        and i.deleted_at is null and i.sku is not null
      order by i.created_at, i.id limit 1;
      v_matched := v_match.id is not null;
      if v_matched then
        v_has_vars := private.has_live_variations(v_match.id);
        if not lower(v_sku) = any(v_shared_keys) then
          select count(*)::integer into v_shared from public.items i
          where lower(btrim(i.sku)) = lower(v_sku) and i.organization_id::text = p_org::text
            and i.deleted_at is null and i.sku is not null;
          if v_shared > 1 then
            v_shared_keys := array_append(v_shared_keys, lower(v_sku));
            v_notes := array_append(v_notes, 'SKU “' || v_sku || '” is shared by ' || v_shared
                                    || ' items: “' || v_match.name || '”, the first created, is updated');
          end if;
        end if;
        if v_has_parent and v_match.id = v_parent.id then
          v_reason := 'an item cannot be its own parent';
          v_issue := '“' || v_name || '”: ' || v_reason;
        elsif v_has_parent and v_has_vars then
          v_reason := 'an item with variations cannot become a variation';
          v_issue := '“' || v_name || '”: ' || v_reason;
        elsif c_qty and not v_has_vars and v_qty < 0 then
          v_reason := 'quantity ' || v_qty || ' is below zero';
          v_issue := '“' || v_name || '”: ' || v_reason;
        end if;
      end if;
    end if;

    if v_issue is not null then
      -- A refused row writes nothing, not even its folders.
      v_skipped := v_skipped + 1;
      v_issues := array_append(v_issues, v_issue);
      v_refused := array_append(v_refused, jsonb_build_object('record', v_rec, 'name', v_name, 'reason', v_reason));
      continue;
    end if;

    -- Folder path: found by parent and lower-case name, created where missing.
    v_folder := null;
    if c_folder and v_folder_text is not null then
      v_path := null;
      foreach v_seg in array regexp_split_to_array(v_folder_text, '[/\\|>]+') loop
        v_seg := btrim(v_seg, E' \t\n');
        if v_seg = '' then
          continue;
        end if;
        v_path := coalesce(v_path || ' / ', '') || v_seg;
        if v_folder is null then
          select f.id into v_fid from public.folders f
          where f.organization_id = p_org and f.parent_folder_id is null and lower(f.name) = lower(v_seg)
          order by f.created_at desc, f.id desc limit 1;
        else
          select f.id into v_fid from public.folders f
          where f.organization_id = p_org and f.parent_folder_id = v_folder and lower(f.name) = lower(v_seg)
          order by f.created_at desc, f.id desc limit 1;
        end if;
        if v_fid is null then
          insert into public.folders (organization_id, name, parent_folder_id)
          values (p_org, v_seg, v_folder)
          returning id into v_fid;
          v_folders := v_folders + 1;
          v_new_folders := array_append(v_new_folders, v_path);
        end if;
        v_folder := v_fid;
        v_fid := null;
      end loop;
    end if;

    if not v_matched then
      insert into public.items
        (organization_id, name, folder_id, sku, price_cents, cost_cents, description, tags,
         source_of_purchase, min_quantity, parent_item_id, quantity, created_by)
      values
        (p_org, v_name, v_folder, v_sku, v_price, v_cost, v_desc, v_tags, v_source,
         v_min, case when v_has_parent then v_parent.id end,
         case when c_qty and v_qty > 0 then v_qty else 0 end, p_uid)
      returning * into v_item;
      v_created := v_created + 1;
      if c_qty and v_qty > 0 then
        perform private.record_event(p_org, v_item.id, p_uid, v_qty::integer, 0, 'csv_import_opening',
                                     p_request || ':' || v_rec);
        v_adjusted := v_adjusted + 1;
        v_openings := v_openings + 1;
      end if;
      continue;
    end if;

    -- Update: only the file's columns; an empty cell of a present column clears.
    v_item := v_match;
    v_item.name := v_name;
    v_item.sku := v_sku;
    if c_desc then v_item.description := v_desc; end if;
    if c_tags then v_item.tags := v_tags; end if;
    if c_price then v_item.price_cents := v_price; end if;
    if c_cost then v_item.cost_cents := v_cost; end if;
    if c_source then v_item.source_of_purchase := v_source; end if;
    if c_min then v_item.min_quantity := v_min; end if;
    if c_folder then v_item.folder_id := v_folder; end if;
    if v_has_parent then v_item.parent_item_id := v_parent.id; end if;
    v_changed := (v_item.name, v_item.sku, v_item.description, v_item.tags, v_item.price_cents,
                  v_item.cost_cents, v_item.source_of_purchase, v_item.min_quantity,
                  v_item.folder_id, v_item.parent_item_id)
                 is distinct from
                 (v_match.name, v_match.sku, v_match.description, v_match.tags, v_match.price_cents,
                  v_match.cost_cents, v_match.source_of_purchase, v_match.min_quantity,
                  v_match.folder_id, v_match.parent_item_id);
    if v_changed then
      update public.items set
        name = v_item.name, sku = v_item.sku, description = v_item.description, tags = v_item.tags,
        price_cents = v_item.price_cents, cost_cents = v_item.cost_cents,
        source_of_purchase = v_item.source_of_purchase, min_quantity = v_item.min_quantity,
        folder_id = v_item.folder_id, parent_item_id = v_item.parent_item_id
      where id = v_match.id;
    else
      v_unchanged := v_unchanged + 1;
    end if;
    v_updated := v_updated + 1;

    if c_qty and not v_has_vars and v_qty <> v_match.quantity then
      update public.items set quantity = v_qty where id = v_match.id;
      perform private.record_event(p_org, v_match.id, p_uid, (v_qty - v_match.quantity)::integer,
                                   v_match.quantity, 'csv_import', p_request || ':' || v_rec);
      v_adjusted := v_adjusted + 1;
      v_restocks := array_append(v_restocks, jsonb_build_object(
        'record', v_rec, 'name', v_name, 'before', v_match.quantity, 'after', v_qty));
    end if;
  end loop;

  return jsonb_build_object(
    'created', v_created, 'updated', v_updated, 'unchanged', v_unchanged,
    'adjusted', v_adjusted, 'openings', v_openings, 'folders_created', v_folders,
    'skipped', v_skipped, 'issues', to_jsonb(v_issues), 'refused', to_jsonb(v_refused),
    'restocks', to_jsonb(v_restocks), 'new_folders', to_jsonb(v_new_folders),
    'notes', to_jsonb(v_notes));
end
$$;

create or replace function public.import_inventory_rows(
  p_org_id uuid,
  p_rows jsonb,
  p_request_id text default null,
  p_dry_run boolean default false,
  p_columns jsonb default null)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
  v_request text := nullif(btrim(p_request_id), '');
  v_dry boolean := coalesce(p_dry_run, false);
  v_run public.csv_import_runs;
  v_summary jsonb;
begin
  if p_org_id is null or not private.is_admin(p_org_id) then
    raise exception 'forbidden';
  end if;
  if p_rows is null or jsonb_typeof(p_rows) <> 'array' then
    raise exception 'invalid_rows';
  end if;
  if not v_dry and v_request is null then
    raise exception 'request_id_required';
  end if;
  -- One import of an inventory at a time. A transaction-scoped advisory lock rather than a
  -- lock on the inventory's row: that row lock would stall every insert referencing the
  -- inventory and could deadlock with stock adjustments.
  perform pg_advisory_xact_lock(hashtextextended('corvane.import:' || p_org_id::text, 0));

  if not v_dry then
    select * into v_run from public.csv_import_runs where request_id = v_request;
    if found then
      if v_run.user_id <> v_uid or v_run.organization_id <> p_org_id then
        raise exception 'duplicate_request';
      end if;
      return v_run.summary || jsonb_build_object('replayed', true);
    end if;
  end if;

  if v_dry then
    begin
      -- No request ids on the trial's events: two previews never wait on each other's keys.
      v_summary := private.import_inventory_apply(p_org_id, v_uid, p_rows, p_columns, null);
      -- Undo every write of the block; the summary variable survives the rollback.
      raise exception using errcode = 'CVDRY', message = 'dry_run';
    exception when sqlstate 'CVDRY' then
      null;
    end;
    return v_summary || jsonb_build_object('dry_run', true);
  end if;

  v_summary := private.import_inventory_apply(p_org_id, v_uid, p_rows, p_columns, v_request);
  insert into public.csv_import_runs (request_id, organization_id, user_id, summary)
  values (v_request, p_org_id, v_uid, v_summary);
  return v_summary;
end
$$;

revoke all on function public.import_inventory_rows(uuid, jsonb, text, boolean, jsonb) from public, anon;
grant execute on function public.import_inventory_rows(uuid, jsonb, text, boolean, jsonb) to authenticated;
revoke all on function private.import_inventory_apply(uuid, uuid, jsonb, jsonb, text)
from public, anon, authenticated;
grant execute on function private.import_inventory_apply(uuid, uuid, jsonb, jsonb, text) to service_role;
