-- A variation's SKU is a code of its own: a catalog search for it lists the variation's
-- parent (the card that shows the variation), as a search for the parent's own SKU does.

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

-- list_catalog_items, same contract: the search also matches the SKUs of an item's live
-- variations. Only the seven-argument form is replaced here; a newer form of the procedure
-- carries the same condition itself.
do $migration$
begin
  if to_regprocedure('public.list_catalog_items(uuid, uuid, boolean, text, boolean, integer, integer)') is null then
    return;
  end if;
  execute $fn$
create or replace function public.list_catalog_items(
  p_org_id uuid,
  p_folder_id uuid default null,
  p_unfiled_only boolean default false,
  p_search text default null,
  p_low_stock_only boolean default false,
  p_offset integer default 0,
  p_limit integer default 50)
returns json
language plpgsql stable security definer set search_path = public
as $$
declare
  v_search text := lower(nullif(btrim(p_search), ''));
  v_unfiled boolean := coalesce(p_unfiled_only, false);
  v_low boolean := coalesce(p_low_stock_only, false);
begin
  perform private.require_uid();
  if not private.is_member(p_org_id) then
    raise exception 'forbidden';
  end if;
  return coalesce((
    select json_agg(row_to_json(page) order by lower(page.name), page.id)
    from (
      select i.*, vc.n as variation_count
      from public.items i
      cross join lateral (
        select count(*)::int as n from public.items v
        where v.parent_item_id = i.id and v.deleted_at is null
      ) vc
      where i.organization_id = p_org_id
        and i.deleted_at is null
        and i.parent_item_id is null
        and (not v_unfiled or i.folder_id is null)
        and (v_unfiled or p_folder_id is null or i.folder_id = p_folder_id)
        and (v_search is null
             or strpos(lower(i.name), v_search) > 0
             or strpos(lower(coalesce(i.sku, '')), v_search) > 0
             or (vc.n > 0 and private.variation_sku_matches(i.id, v_search)))
        and (not v_low
             or (vc.n = 0 and i.quantity <= i.min_quantity)
             or (vc.n > 0 and exists (
                   select 1 from public.items v
                   where v.parent_item_id = i.id and v.deleted_at is null
                     and v.quantity <= v.min_quantity)))
      order by lower(i.name), i.id
      offset greatest(coalesce(p_offset, 0), 0)
      limit least(greatest(coalesce(p_limit, 50), 0), 5000)
    ) page), '[]'::json);
end
$$
$fn$;
end
$migration$;
