-- The home list's page in one round trip: the rows list_catalog_items answers for the same
-- arguments, in its order, each with its live variations (by lower-case name) under
-- "variations". The rows and their rules stay list_catalog_items' own.
create or replace function public.list_catalog_groups(
  p_org_id uuid,
  p_folder_id uuid default null,
  p_unfiled_only boolean default false,
  p_search text default null,
  p_low_stock_only boolean default false,
  p_offset integer default 0,
  p_limit integer default 50,
  p_subtree boolean default false)
returns json
language plpgsql stable security definer set search_path = public
as $$
declare
  v_page json;
begin
  -- Checks the caller and the membership.
  v_page := public.list_catalog_items(
    p_org_id => p_org_id, p_folder_id => p_folder_id, p_unfiled_only => p_unfiled_only,
    p_search => p_search, p_low_stock_only => p_low_stock_only,
    p_offset => p_offset, p_limit => p_limit, p_subtree => p_subtree);
  return coalesce((
    select json_agg(
             r.item::jsonb || jsonb_build_object('variations', case
               when coalesce((r.item->>'variation_count')::int, 0) > 0 then coalesce((
                 select jsonb_agg(to_jsonb(v) order by lower(v.name), v.id)
                 from public.items v
                 where v.parent_item_id = (r.item->>'id')::uuid
                   and v.organization_id = p_org_id
                   and v.deleted_at is null), '[]'::jsonb)
               else '[]'::jsonb end)
             order by r.ord)
    from json_array_elements(v_page) with ordinality as r(item, ord)), '[]'::json);
end
$$;

revoke all on function
  public.list_catalog_groups(uuid, uuid, boolean, text, boolean, integer, integer, boolean)
from public, anon;
grant execute on function
  public.list_catalog_groups(uuid, uuid, boolean, text, boolean, integer, integer, boolean)
to authenticated;
