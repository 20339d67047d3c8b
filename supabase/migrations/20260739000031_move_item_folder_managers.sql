-- move_item_to_folder, same contract: folder managers may move items between folders too
-- (the application offers them the move), not only item managers.
create or replace function public.move_item_to_folder(p_item_id uuid, p_folder_id uuid default null)
returns jsonb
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
  if not (private.has_permission(v_item.organization_id, 'manage_items')
          or private.has_permission(v_item.organization_id, 'manage_folders')) then
    raise exception 'forbidden';
  end if;
  if p_folder_id is not null and not exists (
      select 1 from public.folders f
      where f.id = p_folder_id and f.organization_id = v_item.organization_id) then
    raise exception 'invalid_folder';
  end if;

  update public.items set folder_id = p_folder_id
  where parent_item_id = p_item_id;
  update public.items set folder_id = p_folder_id
  where id = p_item_id
  returning * into v_item;
  return private.item_json(v_item);
end
$$;
