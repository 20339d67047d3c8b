-- soft_delete_item: removes an item and its variations from the catalog. The
-- rows stay (marked deleted) so their quantity history and any job material
-- lines keep pointing at them.

create or replace function public.soft_delete_item(p_item_id uuid)
returns void
language plpgsql security definer set search_path = public
as $$
declare
  v_item public.items;
begin
  perform private.require_uid();
  select * into v_item from public.items
  where id = p_item_id and deleted_at is null
  for update;
  if not found or not private.is_member(v_item.organization_id) then
    raise exception 'not_found';
  end if;
  if not private.has_permission(v_item.organization_id, 'manage_items') then
    raise exception 'forbidden';
  end if;
  update public.items set deleted_at = now()
  where deleted_at is null and (id = p_item_id or parent_item_id = p_item_id);
end
$$;

revoke all on function public.soft_delete_item(uuid) from public, anon;
grant execute on function public.soft_delete_item(uuid) to authenticated;
