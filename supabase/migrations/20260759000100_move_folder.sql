-- Folders can be moved under another folder of the same inventory, or to the top level.
--
-- A move that would put a folder inside itself or one of its own subfolders is refused as
-- "folder_cycle: <folder name>" (it was "invalid_folder", which reads as a folder gone from the
-- inventory); a parent from another inventory stays "invalid_folder". The depth limit
-- (folders_limit_depth, which fires after this check) still refuses trees deeper than five
-- levels with "folder_too_deep".
create or replace function private.folders_check_parent() returns trigger
language plpgsql set search_path = ''
as $$
begin
  if new.parent_folder_id is null then
    return new;
  end if;
  if not exists (select 1 from public.folders f
                 where f.id = new.parent_folder_id
                   and f.organization_id = new.organization_id) then
    raise exception 'invalid_folder';
  end if;
  if tg_op = 'UPDATE' and exists (
      with recursive up(id, parent_folder_id) as (
        select f.id, f.parent_folder_id from public.folders f where f.id = new.parent_folder_id
        union
        select f.id, f.parent_folder_id from public.folders f join up on f.id = up.parent_folder_id)
      select 1 from up where up.id = new.id) then
    raise exception 'folder_cycle: %', new.name;
  end if;
  return new;
end
$$;

-- move_folder: the folder (with everything in it) under p_parent_folder_id, or to the top level
-- when that is null. Needs "manage_folders"; answers the folder's row as it is now. Moving a
-- folder to where it already is changes nothing.
create or replace function public.move_folder(p_folder_id uuid, p_parent_folder_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_folder public.folders;
begin
  perform private.require_uid();
  select * into v_folder from public.folders where id = p_folder_id for update;
  if not found or not private.is_member(v_folder.organization_id) then
    raise exception 'not_found';
  end if;
  if not private.has_permission(v_folder.organization_id, 'manage_folders') then
    raise exception 'forbidden';
  end if;
  if v_folder.parent_folder_id is not distinct from p_parent_folder_id then
    return to_jsonb(v_folder);
  end if;

  update public.folders set parent_folder_id = p_parent_folder_id
  where id = p_folder_id
  returning * into v_folder;
  return to_jsonb(v_folder);
end
$$;

revoke all on function public.move_folder(uuid, uuid) from public, anon;
grant execute on function public.move_folder(uuid, uuid) to authenticated, service_role;
