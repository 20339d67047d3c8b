-- list_catalog_items, same contract, built as one set-based query that renders
-- json rather than jsonb: the per-row helper call (a SECURITY DEFINER function
-- with its own search_path) plus jsonb aggregation made a 5 000-item catalog
-- take seconds; json aggregation of plain rows is several times faster.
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
        and (not coalesce(p_low_stock_only, false) or i.quantity <= i.min_quantity)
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

-- The catalog page sorts live top-level items of one inventory by lower(name).
create index if not exists items_org_live_name_idx
  on public.items (organization_id, lower(name), id)
  where deleted_at is null and parent_item_id is null;

-- Counting an item's live variations is one probe of this index.
create index if not exists items_parent_live_idx
  on public.items (parent_item_id)
  where deleted_at is null and parent_item_id is not null;
