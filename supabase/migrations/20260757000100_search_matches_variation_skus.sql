-- A variation's SKU is a code of its own: a catalog search for it lists the variation's
-- parent (the card that shows the variation), as a search for the parent's own SKU does. The
-- list and its count keep their contracts; only the search also looks at the SKUs of an
-- item's live variations.

-- Whether a live variation of p_item_id has a SKU containing p_search (already lower-cased
-- and trimmed by the caller; null matches nothing).
create or replace function private.variation_sku_matches(p_item_id uuid, p_search text)
returns boolean
language sql stable security definer set search_path = ''
as $$
  select p_search is not null and exists (
    select 1 from public.items v
    where v.parent_item_id = p_item_id
      and v.deleted_at is null
      and strpos(lower(coalesce(v.sku, '')), p_search) > 0)
$$;

revoke all on function private.variation_sku_matches(uuid, text) from public, anon, authenticated;

create or replace function public.list_catalog_items(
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
             or strpos(lower(coalesce(i.sku, '')), v_search) > 0
             or (vc.n > 0 and private.variation_sku_matches(i.id, v_search)))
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
         or strpos(lower(coalesce(i.sku, '')), v_search) > 0
         or private.variation_sku_matches(i.id, v_search))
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
