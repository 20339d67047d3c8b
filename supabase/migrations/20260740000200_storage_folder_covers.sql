-- Folder cover photos live under "<inventory>/folders/<folder id>/": members who may manage
-- folders write and remove there too, not only item and picture managers (they set covers
-- in the folders screen). The local server enforces the same rule in its storage service.

create or replace function private.storage_object_writable(p_name text) returns boolean
language sql stable security definer set search_path = public
as $$
  select private.has_permission(private.storage_object_org(p_name), 'manage_items')
      or private.has_permission(private.storage_object_org(p_name), 'manage_images')
      or (split_part(p_name, '/', 2) = 'job-materials' and split_part(p_name, '/', 3) <> ''
          and private.is_member(private.storage_object_org(p_name)))
      or (split_part(p_name, '/', 2) = 'folders' and split_part(p_name, '/', 3) <> ''
          and private.has_permission(private.storage_object_org(p_name), 'manage_folders'))
$$;

revoke all on function private.storage_object_writable(text) from public, anon;
grant execute on function private.storage_object_writable(text) to authenticated, service_role;
