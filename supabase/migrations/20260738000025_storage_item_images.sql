-- Pictures bucket "item-images" (private) and its object policies on a hosted project. Object
-- names start with the inventory id: members read; members with "manage_items" or
-- "manage_images" (admins always) write and remove; any member writes and removes under
-- "<inventory>/job-materials/". Without the `storage` schema (local server, which enforces the
-- same rules itself) this only adds the helper.

-- The inventory an object name belongs to, or null when its first segment is no id.
create or replace function private.storage_object_org(p_name text) returns uuid
language sql immutable
as $$
  select case when split_part(p_name, '/', 1) ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
              then split_part(p_name, '/', 1)::uuid end
$$;

create or replace function private.storage_object_writable(p_name text) returns boolean
language sql stable security definer set search_path = public
as $$
  select private.has_permission(private.storage_object_org(p_name), 'manage_items')
      or private.has_permission(private.storage_object_org(p_name), 'manage_images')
      or (split_part(p_name, '/', 2) = 'job-materials' and split_part(p_name, '/', 3) <> ''
          and private.is_member(private.storage_object_org(p_name)))
$$;

revoke all on function private.storage_object_org(text), private.storage_object_writable(text)
  from public, anon;
grant execute on function private.storage_object_org(text), private.storage_object_writable(text)
  to authenticated, service_role;

do $$
begin
  if not exists (select 1 from pg_namespace where nspname = 'storage') then
    return;
  end if;

  insert into storage.buckets (id, name, public)
  values ('item-images', 'item-images', false)
  on conflict (id) do update set public = false;

  execute 'drop policy if exists item_images_read on storage.objects';
  execute 'drop policy if exists item_images_insert on storage.objects';
  execute 'drop policy if exists item_images_update on storage.objects';
  execute 'drop policy if exists item_images_delete on storage.objects';

  execute $p$create policy item_images_read on storage.objects for select to authenticated
    using (bucket_id = 'item-images' and private.is_member(private.storage_object_org(name)))$p$;
  execute $p$create policy item_images_insert on storage.objects for insert to authenticated
    with check (bucket_id = 'item-images' and private.storage_object_writable(name))$p$;
  execute $p$create policy item_images_update on storage.objects for update to authenticated
    using (bucket_id = 'item-images' and private.storage_object_writable(name))
    with check (bucket_id = 'item-images' and private.storage_object_writable(name))$p$;
  execute $p$create policy item_images_delete on storage.objects for delete to authenticated
    using (bucket_id = 'item-images' and private.storage_object_writable(name))$p$;
end
$$;
