-- list_catalog_items, same contract: the low-stock filter judges an item that has live
-- variations by those variations. Such a parent holds no stock of its own (0 of minimum 0),
-- so its own figure would always read low while a low variation went unlisted.
drop function if exists public.list_catalog_items(uuid, uuid, boolean, text, boolean, integer, integer);
create function public.list_catalog_items(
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
             or strpos(lower(coalesce(i.sku, '')), v_search) > 0)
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
$$;

revoke all on function
  public.list_catalog_items(uuid, uuid, boolean, text, boolean, integer, integer)
from public, anon;
grant execute on function
  public.list_catalog_items(uuid, uuid, boolean, text, boolean, integer, integer)
to authenticated;
