-- Exact catalog figures at any size, and searches that cover a folder's whole subtree.
--
-- One low rule everywhere: a top-level item with live variations is low when any of its live
-- variations is (quantity <= minimum); an item without variations is low by its own figure.

-- ---------------------------------------------------------------------------
-- private.item_figures: per live top-level item of an inventory, its number of live
-- variations, their summed stock and whether it is low by the rule above.
-- ---------------------------------------------------------------------------
create or replace function private.item_figures(p_org_id uuid)
returns table (item_id uuid, folder_id uuid, variation_count integer, variation_quantity bigint, is_low boolean)
language sql stable security definer set search_path = ''
as $$
  select i.id, i.folder_id,
         coalesce(v.n, 0)::integer,
         coalesce(v.q, 0)::bigint,
         case when coalesce(v.n, 0) > 0 then v.any_low else i.quantity <= i.min_quantity end
  from public.items i
  left join (
    select x.parent_item_id, count(*) as n, sum(x.quantity) as q,
           bool_or(x.quantity <= x.min_quantity) as any_low
    from public.items x
    where x.organization_id = p_org_id and x.deleted_at is null and x.parent_item_id is not null
    group by x.parent_item_id) v on v.parent_item_id = i.id
  where i.organization_id = p_org_id and i.deleted_at is null and i.parent_item_id is null
$$;

revoke all on function private.item_figures(uuid) from public, anon, authenticated;

-- ---------------------------------------------------------------------------
-- folder_statistics: for every folder of an inventory, over its whole subtree, the number of
-- top-level items, of low ones and of subfolders; its own (direct) items and a picture of an
-- item directly in it (a top-level item's first, by lower-case name); and the loose items.
-- {"folders": [{id, items, low, subfolders, own_items, own_low, item_image_path}],
--  "loose_items": n, "loose_low": n}
-- ---------------------------------------------------------------------------
create or replace function public.folder_statistics(p_org_id uuid)
returns json
language plpgsql stable security definer set search_path = ''
as $$
declare
  v_result json;
begin
  perform private.require_uid();
  if not private.is_member(p_org_id) then
    raise exception 'forbidden';
  end if;
  with recursive
  f as (
    select id, parent_folder_id from public.folders where organization_id = p_org_id),
  -- Every (ancestor, descendant) pair, a folder being its own at depth 0. Folders cannot
  -- form cycles (a trigger refuses them); the depth bound only keeps a damaged tree finite.
  closure(ancestor, descendant, depth) as (
    select id, id, 0 from f
    union all
    select c.ancestor, f.id, c.depth + 1
    from closure c join f on f.parent_folder_id = c.descendant
    where c.depth < 32),
  figures as (select * from private.item_figures(p_org_id)),
  own as (
    select folder_id, count(*)::integer as n, count(*) filter (where is_low)::integer as low
    from figures where folder_id is not null group by folder_id),
  pictured as (
    select distinct on (i.folder_id) i.folder_id, i.image_path
    from public.items i
    where i.organization_id = p_org_id and i.deleted_at is null and i.folder_id is not null
      and btrim(coalesce(i.image_path, '')) <> ''
    order by i.folder_id, (i.parent_item_id is not null), lower(i.name), i.id),
  totals as (
    select c.ancestor as id,
           coalesce(sum(o.n), 0)::integer as items,
           coalesce(sum(o.low), 0)::integer as low,
           (count(distinct c.descendant) - 1)::integer as subfolders
    from closure c left join own o on o.folder_id = c.descendant
    group by c.ancestor)
  select json_build_object(
    'folders', coalesce((
      select json_agg(json_build_object(
               'id', t.id, 'items', t.items, 'low', t.low, 'subfolders', t.subfolders,
               'own_items', coalesce(o.n, 0), 'own_low', coalesce(o.low, 0),
               'item_image_path', p.image_path))
      from totals t
      left join own o on o.folder_id = t.id
      left join pictured p on p.folder_id = t.id), '[]'::json),
    'loose_items', (select count(*) from figures where folder_id is null),
    'loose_low', (select count(*) from figures where folder_id is null and is_low))
  into v_result;
  return v_result;
end
$$;

revoke all on function public.folder_statistics(uuid) from public, anon;
grant execute on function public.folder_statistics(uuid) to authenticated;

-- ---------------------------------------------------------------------------
-- private.folder_subtree: a folder and every folder below it (empty for a null id).
-- ---------------------------------------------------------------------------
create or replace function private.folder_subtree(p_folder_id uuid)
returns uuid[]
language sql stable security definer set search_path = ''
as $$
  with recursive down(id, depth) as (
    select f.id, 0 from public.folders f where f.id = p_folder_id
    union all
    select f.id, d.depth + 1 from public.folders f join down d on f.parent_folder_id = d.id
    where d.depth < 32)
  select coalesce(array_agg(distinct id), '{}'::uuid[]) from down
$$;

revoke all on function private.folder_subtree(uuid) from public, anon, authenticated;

-- ---------------------------------------------------------------------------
-- list_catalog_items, same contract plus p_subtree: with a folder, true lists the items of the
-- folder and of every folder below it. Each row also carries variation_quantity, the summed
-- stock of its live variations (the figure a parent stands for).
-- ---------------------------------------------------------------------------
drop function if exists public.list_catalog_items(uuid, uuid, boolean, text, boolean, integer, integer);
create function public.list_catalog_items(
  p_org_id uuid,
  p_folder_id uuid default null,
  p_unfiled_only boolean default false,
  p_search text default null,
  p_low_stock_only boolean default false,
  p_offset integer default 0,
  p_limit integer default 50,
  p_subtree boolean default false)
returns json
language plpgsql stable security definer set search_path = ''
as $$
declare
  v_search text := lower(nullif(btrim(p_search), ''));
  v_unfiled boolean := coalesce(p_unfiled_only, false);
  v_low boolean := coalesce(p_low_stock_only, false);
  v_folders uuid[];
begin
  perform private.require_uid();
  if not private.is_member(p_org_id) then
    raise exception 'forbidden';
  end if;
  if p_folder_id is not null then
    v_folders := case when coalesce(p_subtree, false) then private.folder_subtree(p_folder_id)
                      else array[p_folder_id] end;
  end if;
  return coalesce((
    select json_agg(row_to_json(page) order by lower(page.name), page.id)
    from (
      select i.*, vc.n as variation_count, vc.q as variation_quantity
      from public.items i
      cross join lateral (
        select count(*)::integer as n, coalesce(sum(v.quantity), 0)::bigint as q
        from public.items v
        where v.parent_item_id = i.id and v.deleted_at is null
      ) vc
      where i.organization_id = p_org_id
        and i.deleted_at is null
        and i.parent_item_id is null
        and (not v_unfiled or i.folder_id is null)
        and (v_unfiled or v_folders is null or i.folder_id = any(v_folders))
        and (v_search is null
             or strpos(lower(i.name), v_search) > 0
             or strpos(lower(coalesce(i.sku, '')), v_search) > 0)
        and (not v_low or case
               when exists (select 1 from public.items v
                            where v.parent_item_id = i.id and v.deleted_at is null)
               then exists (select 1 from public.items v
                            where v.parent_item_id = i.id and v.deleted_at is null
                              and v.quantity <= v.min_quantity)
               else i.quantity <= i.min_quantity end)
      order by lower(i.name), i.id
      offset greatest(coalesce(p_offset, 0), 0)
      limit least(greatest(coalesce(p_limit, 50), 0), 5000)
    ) page), '[]'::json);
end
$$;

revoke all on function
  public.list_catalog_items(uuid, uuid, boolean, text, boolean, integer, integer, boolean)
from public, anon;
grant execute on function
  public.list_catalog_items(uuid, uuid, boolean, text, boolean, integer, integer, boolean)
to authenticated;

-- ---------------------------------------------------------------------------
-- count_catalog_items: how many rows list_catalog_items would give over all its pages.
-- ---------------------------------------------------------------------------
create or replace function public.count_catalog_items(
  p_org_id uuid,
  p_folder_id uuid default null,
  p_unfiled_only boolean default false,
  p_search text default null,
  p_low_stock_only boolean default false,
  p_subtree boolean default false)
returns integer
language plpgsql stable security definer set search_path = ''
as $$
declare
  v_search text := lower(nullif(btrim(p_search), ''));
  v_unfiled boolean := coalesce(p_unfiled_only, false);
  v_low boolean := coalesce(p_low_stock_only, false);
  v_folders uuid[];
  v_count integer;
begin
  perform private.require_uid();
  if not private.is_member(p_org_id) then
    raise exception 'forbidden';
  end if;
  if p_folder_id is not null then
    v_folders := case when coalesce(p_subtree, false) then private.folder_subtree(p_folder_id)
                      else array[p_folder_id] end;
  end if;
  select count(*)::integer into v_count
  from public.items i
  where i.organization_id = p_org_id
    and i.deleted_at is null
    and i.parent_item_id is null
    and (not v_unfiled or i.folder_id is null)
    and (v_unfiled or v_folders is null or i.folder_id = any(v_folders))
    and (v_search is null
         or strpos(lower(i.name), v_search) > 0
         or strpos(lower(coalesce(i.sku, '')), v_search) > 0)
    and (not v_low or case
               when exists (select 1 from public.items v
                            where v.parent_item_id = i.id and v.deleted_at is null)
               then exists (select 1 from public.items v
                            where v.parent_item_id = i.id and v.deleted_at is null
                              and v.quantity <= v.min_quantity)
               else i.quantity <= i.min_quantity end);
  return v_count;
end
$$;

revoke all on function
  public.count_catalog_items(uuid, uuid, boolean, text, boolean, boolean)
from public, anon;
grant execute on function
  public.count_catalog_items(uuid, uuid, boolean, text, boolean, boolean)
to authenticated;
