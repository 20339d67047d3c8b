-- An inventory CSV exported and imported back changes nothing.
--
-- Rows without a SKU were always created, so every round trip copied each such item again.
-- Such a row now matches the one item without a SKU of that name in that folder path (a
-- variation row: the one such variation under its parent; a file without a SKU column: any
-- item of that name there); with none it is created, with several it is refused, since
-- nothing in the file tells them apart.
-- A SKU shared by several items made every row of it overwrite the first-created item; such
-- rows are now refused, naming the items. So is a second row of a file that meets an item an
-- earlier row already imported.
-- An item's stock lives either on the item or in its variations: a parent row whose quantity
-- would give stock to an item with variations (or one this file gives variations) is refused,
-- and so is a variation row under a parent that holds units of its own.
-- The summary also lists each matched item's field changes ("changes") and each item to be
-- created ("creates"); "updated" counts the matched rows that change something (a field or
-- the stock) and "unchanged" those that change nothing.

create index if not exists items_org_name_key_idx
  on public.items (organization_id, lower(btrim(name)))
  where deleted_at is null;

-- "Shop / Tools" of a folder, root first (cycle-safe).
create or replace function private.import_folder_path(p_folder uuid) returns text
language sql stable security definer set search_path = ''
as $$
  with recursive up (id, parent, name, depth) as (
    select f.id, f.parent_folder_id, f.name, 0 from public.folders f where f.id = p_folder
    union all
    select f.id, f.parent_folder_id, f.name, up.depth + 1
    from public.folders f join up on f.id = up.parent
    where up.depth < 64
  )
  select coalesce(string_agg(name, ' / ' order by depth desc), '') from up
$$;

-- The folder a path names, without creating any: found false when some folder of it is
-- missing; an empty path is found and means no folder.
create or replace function private.import_find_folder(
  p_org uuid, p_text text, out o_found boolean, out o_id uuid)
language plpgsql stable security definer set search_path = ''
as $$
declare
  v_seg text;
  v_next uuid;
begin
  o_found := true;
  o_id := null;
  if nullif(btrim(p_text), '') is null then
    return;
  end if;
  foreach v_seg in array regexp_split_to_array(btrim(p_text), '[/\\|>]+') loop
    v_seg := btrim(v_seg, E' \t\n');
    if v_seg = '' then
      continue;
    end if;
    select f.id into v_next from public.folders f
    where f.organization_id = p_org and f.parent_folder_id is not distinct from o_id
      and lower(f.name) = lower(v_seg)
    order by f.created_at desc, f.id desc limit 1;
    if v_next is null then
      o_found := false;
      o_id := null;
      return;
    end if;
    o_id := v_next;
    v_next := null;
  end loop;
end
$$;

-- Cents as the file writes them: "12.50", "-0.07"; empty for none.
create or replace function private.import_money(p_cents bigint) returns text
language sql immutable set search_path = ''
as $$
  select case when p_cents is null then ''
              else (case when p_cents < 0 then '-' else '' end) || (abs(p_cents) / 100)::text || '.'
                   || lpad((abs(p_cents) % 100)::text, 2, '0') end
$$;

create or replace function private.import_inventory_apply(
  p_org uuid, p_uid uuid, p_rows jsonb, p_columns jsonb, p_request text)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_cols text[];
  c_sku boolean; c_desc boolean; c_folder boolean; c_qty boolean; c_min boolean; c_price boolean;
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
  v_look_found boolean; v_look uuid;
  v_count integer; v_names text; v_held integer;
  v_has_vars boolean;
  v_changed boolean; v_restocked boolean;
  v_fields jsonb;
  v_parent_keys text[];
  v_claimed jsonb := '{}'::jsonb;
  v_created integer := 0; v_updated integer := 0; v_unchanged integer := 0;
  v_adjusted integer := 0; v_openings integer := 0; v_folders integer := 0; v_skipped integer := 0;
  v_issues text[] := '{}'; v_refused jsonb[] := '{}'; v_restocks jsonb[] := '{}';
  v_new_folders text[] := '{}'; v_notes text[] := '{}';
  v_changes jsonb[] := '{}'; v_creates jsonb[] := '{}';
begin
  if p_columns is null or jsonb_typeof(p_columns) <> 'array' then
    v_cols := array['name', 'sku', 'description', 'folder', 'quantity', 'min_quantity',
                    'purchase_price', 'cost', 'source', 'tags', 'parent_sku'];
  else
    v_cols := array(select jsonb_array_elements_text(p_columns));
  end if;
  c_sku := 'sku' = any(v_cols);
  c_desc := 'description' = any(v_cols);
  c_folder := 'folder' = any(v_cols);
  c_qty := 'quantity' = any(v_cols);
  c_min := 'min_quantity' = any(v_cols);
  c_price := 'purchase_price' = any(v_cols);
  c_cost := 'cost' = any(v_cols);
  c_source := 'source' = any(v_cols);
  c_tags := 'tags' = any(v_cols);

  -- The SKUs this file gives variations to: those items hold no stock of their own.
  select coalesce(array_agg(distinct lower(btrim(e ->> 'parent_sku'))), '{}') into v_parent_keys
  from jsonb_array_elements(p_rows) e
  where nullif(btrim(e ->> 'parent_sku'), '') is not null and nullif(e ->> 'refuse', '') is null;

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

    -- Parent: the one item of that SKU.
    v_has_parent := false;
    if v_issue is null and v_psku is not null then
      select count(*)::integer, string_agg('“' || i.name || '”', ', ' order by i.created_at, i.id)
        into v_count, v_names
      from public.items i
      where lower(btrim(i.sku)) = lower(v_psku) and i.organization_id::text = p_org::text
        and i.deleted_at is null and i.sku is not null;
      if v_count = 0 then
        v_reason := 'parent SKU “' || v_psku || '” not found';
        v_issue := 'Variation “' || v_name || '”: ' || v_reason;
      elsif v_count > 1 then
        v_reason := 'parent SKU “' || v_psku || '” is shared by ' || v_count || ' items (' || v_names
                    || '); give each its own SKU, then import again';
        v_issue := 'Variation “' || v_name || '”: ' || v_reason;
      else
        select i.* into v_parent from public.items i
        where lower(btrim(i.sku)) = lower(v_psku) and i.organization_id::text = p_org::text
          and i.deleted_at is null and i.sku is not null;
        if v_parent.parent_item_id is not null then
          v_reason := 'parent SKU “' || v_psku || '” is a variation itself';
          v_issue := 'Variation “' || v_name || '”: ' || v_reason;
        else
          v_has_parent := true;
        end if;
      end if;
    end if;

    -- The item the row stands for: by SKU, else the one of that name where the row puts it.
    v_matched := false;
    v_has_vars := false;
    v_match := null;
    if v_issue is null and v_sku is not null then
      select count(*)::integer, string_agg('“' || i.name || '”', ', ' order by i.created_at, i.id)
        into v_count, v_names
      from public.items i
      where lower(btrim(i.sku)) = lower(v_sku) and i.organization_id::text = p_org::text
        and i.deleted_at is null and i.sku is not null;
      if v_count > 1 then
        v_reason := 'SKU “' || v_sku || '” is shared by ' || v_count || ' items (' || v_names
                    || '); give each its own SKU, then import again';
        v_issue := '“' || v_name || '”: ' || v_reason;
      elsif v_count = 1 then
        select i.* into v_match from public.items i
        where lower(btrim(i.sku)) = lower(v_sku) and i.organization_id::text = p_org::text
          and i.deleted_at is null and i.sku is not null;
        v_matched := true;
      end if;
    elsif v_issue is null then
      if v_has_parent then
        select count(*)::integer into v_count from public.items i
        where i.parent_item_id = v_parent.id and i.deleted_at is null
          and lower(btrim(i.name)) = lower(v_name)
          and (not c_sku or nullif(btrim(i.sku), '') is null);
        if v_count = 1 then
          select i.* into v_match from public.items i
          where i.parent_item_id = v_parent.id and i.deleted_at is null
            and lower(btrim(i.name)) = lower(v_name)
            and (not c_sku or nullif(btrim(i.sku), '') is null);
        end if;
      else
        v_look_found := true;
        v_look := null;
        if c_folder then
          select f.o_found, f.o_id into v_look_found, v_look
          from private.import_find_folder(p_org, v_folder_text) f;
        end if;
        v_count := 0;
        if v_look_found then
          select count(*)::integer into v_count from public.items i
          where i.organization_id = p_org and i.deleted_at is null
            and lower(btrim(i.name)) = lower(v_name)
            and (not c_folder or i.folder_id is not distinct from v_look)
            and (not c_sku or nullif(btrim(i.sku), '') is null);
          if v_count = 1 then
            select i.* into v_match from public.items i
            where i.organization_id = p_org and i.deleted_at is null
              and lower(btrim(i.name)) = lower(v_name)
              and (not c_folder or i.folder_id is not distinct from v_look)
              and (not c_sku or nullif(btrim(i.sku), '') is null);
          end if;
        end if;
      end if;
      if v_count = 1 then
        v_matched := true;
      elsif v_count > 1 then
        v_reason := 'no SKU, and ' || v_count || ' items there are named “' || v_name
                    || '”; give them SKUs to tell them apart';
        v_issue := '“' || v_name || '”: ' || v_reason;
      end if;
    end if;

    if v_issue is null and v_matched then
      v_has_vars := private.has_live_variations(v_match.id);
      if v_has_parent and v_match.id = v_parent.id then
        v_reason := 'an item cannot be its own parent';
        v_issue := '“' || v_name || '”: ' || v_reason;
      elsif v_has_parent and v_has_vars then
        v_reason := 'an item with variations cannot become a variation';
        v_issue := '“' || v_name || '”: ' || v_reason;
      elsif c_qty and not v_has_vars and v_qty < 0 then
        v_reason := 'quantity ' || v_qty || ' is below zero';
        v_issue := '“' || v_name || '”: ' || v_reason;
      elsif c_qty and v_qty > 0 and v_qty <> v_match.quantity and v_match.parent_item_id is null
            and not v_has_parent and (v_has_vars or lower(v_sku) = any(v_parent_keys)) then
        v_reason := 'its variations hold its stock, so it takes no quantity of its own; set the quantity on a variation';
        v_issue := '“' || v_name || '”: ' || v_reason;
      elsif v_claimed ? v_match.id::text then
        v_reason := 'record ' || (v_claimed ->> v_match.id::text) || ' already imports this item';
        v_issue := '“' || v_name || '”: ' || v_reason;
      end if;
    end if;
    if v_issue is null and not v_matched and not v_has_parent and c_qty and v_qty > 0
       and lower(v_sku) = any(v_parent_keys) then
      v_reason := 'its variations in this file hold its stock, so it takes no quantity of its own; leave it empty or 0';
      v_issue := '“' || v_name || '”: ' || v_reason;
    end if;
    -- Units on a parent would be hidden once it has variations.
    if v_issue is null and v_has_parent and (not v_matched or v_match.parent_item_id is distinct from v_parent.id) then
      select p.quantity into v_held from public.items p where p.id = v_parent.id;
      if v_held > 0 then
        v_reason := 'its parent “' || v_parent.name || '” holds ' || v_held
                    || ' units of its own; move them into a variation on the parent''s page, or set the parent''s quantity to 0 in this file';
        v_issue := 'Variation “' || v_name || '”: ' || v_reason;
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
        select f.id into v_fid from public.folders f
        where f.organization_id = p_org and f.parent_folder_id is not distinct from v_folder
          and lower(f.name) = lower(v_seg)
        order by f.created_at desc, f.id desc limit 1;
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
      v_claimed := v_claimed || jsonb_build_object(v_item.id::text, v_rec);
      v_created := v_created + 1;
      v_creates := array_append(v_creates, jsonb_build_object(
        'record', v_rec, 'name', v_name, 'sku', v_sku,
        'folder', private.import_folder_path(coalesce(v_item.folder_id,
                    case when v_has_parent then v_parent.folder_id end)),
        'parent', case when v_has_parent then v_parent.name end));
      if c_qty and v_qty > 0 then
        perform private.record_event(p_org, v_item.id, p_uid, v_qty::integer, 0, 'csv_import_opening',
                                     p_request || ':' || v_rec);
        v_adjusted := v_adjusted + 1;
        v_openings := v_openings + 1;
      end if;
      continue;
    end if;
    v_claimed := v_claimed || jsonb_build_object(v_match.id::text, v_rec);

    -- Update: only the file's columns; an empty cell of a present column clears.
    v_item := v_match;
    v_item.name := v_name;
    if v_sku is not null then v_item.sku := v_sku; end if;
    if c_desc then v_item.description := v_desc; end if;
    if c_tags then v_item.tags := v_tags; end if;
    if c_price then v_item.price_cents := v_price; end if;
    if c_cost then v_item.cost_cents := v_cost; end if;
    if c_source then v_item.source_of_purchase := v_source; end if;
    if c_min then v_item.min_quantity := v_min; end if;
    if c_folder then v_item.folder_id := v_folder; end if;
    if v_has_parent then v_item.parent_item_id := v_parent.id; end if;

    v_fields := '[]'::jsonb;
    if v_item.name is distinct from v_match.name then
      v_fields := v_fields || jsonb_build_object('field', 'name', 'before', v_match.name, 'after', v_item.name);
    end if;
    if v_item.sku is distinct from v_match.sku then
      v_fields := v_fields || jsonb_build_object('field', 'sku', 'before', coalesce(v_match.sku, ''),
                                                 'after', coalesce(v_item.sku, ''));
    end if;
    -- A variation follows its parent's folder whatever the file says.
    if v_item.folder_id is distinct from v_match.folder_id and v_item.parent_item_id is null then
      v_fields := v_fields || jsonb_build_object('field', 'folder',
                                                 'before', private.import_folder_path(v_match.folder_id),
                                                 'after', private.import_folder_path(v_item.folder_id));
    elsif v_item.parent_item_id is not null then
      v_item.folder_id := v_match.folder_id;
    end if;
    if v_item.price_cents is distinct from v_match.price_cents then
      v_fields := v_fields || jsonb_build_object('field', 'price', 'before', private.import_money(v_match.price_cents),
                                                 'after', private.import_money(v_item.price_cents));
    end if;
    if v_item.cost_cents is distinct from v_match.cost_cents then
      v_fields := v_fields || jsonb_build_object('field', 'cost', 'before', private.import_money(v_match.cost_cents),
                                                 'after', private.import_money(v_item.cost_cents));
    end if;
    if v_item.min_quantity is distinct from v_match.min_quantity then
      v_fields := v_fields || jsonb_build_object('field', 'min_quantity', 'before', v_match.min_quantity::text,
                                                 'after', v_item.min_quantity::text);
    end if;
    if v_item.description is distinct from v_match.description then
      v_fields := v_fields || jsonb_build_object('field', 'description');
    end if;
    if v_item.tags is distinct from v_match.tags then
      v_fields := v_fields || jsonb_build_object('field', 'tags');
    end if;
    if v_item.source_of_purchase is distinct from v_match.source_of_purchase then
      v_fields := v_fields || jsonb_build_object('field', 'source');
    end if;
    if v_item.parent_item_id is distinct from v_match.parent_item_id then
      v_fields := v_fields || jsonb_build_object('field', 'parent', 'before', '', 'after', v_parent.name);
    end if;
    v_changed := jsonb_array_length(v_fields) > 0;
    if v_changed then
      update public.items set
        name = v_item.name, sku = v_item.sku, description = v_item.description, tags = v_item.tags,
        price_cents = v_item.price_cents, cost_cents = v_item.cost_cents,
        source_of_purchase = v_item.source_of_purchase, min_quantity = v_item.min_quantity,
        folder_id = v_item.folder_id, parent_item_id = v_item.parent_item_id
      where id = v_match.id;
      v_changes := array_append(v_changes, jsonb_build_object(
        'record', v_rec, 'name', v_match.name, 'fields', v_fields));
    end if;

    v_restocked := false;
    if c_qty and not v_has_vars and v_qty <> v_match.quantity then
      update public.items set quantity = v_qty where id = v_match.id;
      perform private.record_event(p_org, v_match.id, p_uid, (v_qty - v_match.quantity)::integer,
                                   v_match.quantity, 'csv_import', p_request || ':' || v_rec);
      v_adjusted := v_adjusted + 1;
      v_restocked := true;
      v_restocks := array_append(v_restocks, jsonb_build_object(
        'record', v_rec, 'name', v_name, 'before', v_match.quantity, 'after', v_qty));
    end if;
    if v_changed or v_restocked then
      v_updated := v_updated + 1;
    else
      v_unchanged := v_unchanged + 1;
    end if;
  end loop;

  return jsonb_build_object(
    'created', v_created, 'updated', v_updated, 'unchanged', v_unchanged,
    'adjusted', v_adjusted, 'openings', v_openings, 'folders_created', v_folders,
    'skipped', v_skipped, 'issues', to_jsonb(v_issues), 'refused', to_jsonb(v_refused),
    'restocks', to_jsonb(v_restocks), 'new_folders', to_jsonb(v_new_folders),
    'notes', to_jsonb(v_notes), 'changes', to_jsonb(v_changes), 'creates', to_jsonb(v_creates));
end
$$;

revoke all on function private.import_folder_path(uuid), private.import_find_folder(uuid, text),
  private.import_money(bigint) from public, anon, authenticated;
grant execute on function private.import_folder_path(uuid), private.import_find_folder(uuid, text),
  private.import_money(bigint) to service_role;
