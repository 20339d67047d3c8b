-- Folders nest at most five levels (a root folder is level 1), however they are made: a new
-- folder under a folder of level 5 is refused, and so is a move that would put any folder of
-- the moved subtree below level 5. Refused with "folder_too_deep: <folder name>".
--
-- Runs after folders_check_parent (triggers fire in name order), so a cycle is refused as
-- invalid_folder before any depth is counted. Changes to one inventory's tree take turns
-- (a transaction lock per inventory): two moves at once could otherwise each pass on the tree
-- the other is changing.
create or replace function private.folders_check_depth() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
  v_above integer := 0;   -- levels from the new parent up to its root, the parent included
  v_height integer := 1;  -- levels of the folder's own subtree, the folder included
begin
  if (tg_op = 'INSERT' and new.parent_folder_id is null)
     or (tg_op = 'UPDATE' and new.parent_folder_id is not distinct from old.parent_folder_id) then
    return new;
  end if;
  perform pg_advisory_xact_lock(hashtextextended('corvane.folders:' || new.organization_id::text, 0));

  if new.parent_folder_id is not null then
    with recursive up(id, parent_folder_id, level) as (
      select f.id, f.parent_folder_id, 1 from public.folders f where f.id = new.parent_folder_id
      union all
      select f.id, f.parent_folder_id, up.level + 1
      from public.folders f join up on f.id = up.parent_folder_id
      where up.level <= 5)
    select coalesce(max(level), 0) into v_above from up;
  end if;
  if tg_op = 'UPDATE' then
    with recursive down(id, level) as (
      select new.id, 1
      union all
      select f.id, down.level + 1
      from public.folders f join down on f.parent_folder_id = down.id
      where down.level <= 5)
    select max(level) into v_height from down;
  end if;

  if v_above + v_height > 5 then
    raise exception 'folder_too_deep: %', new.name;
  end if;
  return new;
end
$$;

drop trigger if exists folders_limit_depth on public.folders;
create trigger folders_limit_depth
  before insert or update of parent_folder_id on public.folders
  for each row execute function private.folders_check_depth();

revoke all on function private.folders_check_depth() from public, anon, authenticated;
grant execute on function private.folders_check_depth() to service_role;
