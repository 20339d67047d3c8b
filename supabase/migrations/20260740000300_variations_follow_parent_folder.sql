-- A parent's variations live in its folder: an edit that moves the parent (a plain update of
-- folder_id, as the item form sends) takes them along, as move_item_to_folder does. Otherwise
-- deleting the old folder later would delete them with it.
create or replace function private.variations_follow_parent_folder()
returns trigger
language plpgsql security definer set search_path = public
as $$
begin
  update public.items set folder_id = new.folder_id
  where parent_item_id = new.id
    and deleted_at is null
    and folder_id is distinct from new.folder_id;
  return null;
end
$$;

drop trigger if exists items_variations_follow_parent_folder on public.items;
create trigger items_variations_follow_parent_folder
  after update of folder_id on public.items
  for each row
  when (new.parent_item_id is null and old.folder_id is distinct from new.folder_id)
  execute function private.variations_follow_parent_folder();
