-- Core schema: inventories (organizations), memberships with permission keys,
-- folders, items (with variations), quantity events and the feature switches.
-- Every table has row-level security; rows that cross tables or must stay
-- consistent (stock, memberships) are written only through the procedures of
-- the later migrations, which check membership and permissions themselves.

-- Helpers live outside `public` so the REST API does not expose them as procedures.
create schema if not exists private;
grant usage on schema private to authenticated, service_role;

-- ---------------------------------------------------------------------------
-- Generic helpers
-- ---------------------------------------------------------------------------

create or replace function private.set_updated_at() returns trigger
language plpgsql
as $$
begin
  new.updated_at := now();
  return new;
end
$$;

-- Staff permissions a new member starts with. Admins pass every check whatever
-- is stored, so admins carry the same object (it applies again if demoted).
create or replace function private.default_permissions() returns jsonb
language sql immutable
as $$
  select '{"adjust_quantity": true, "manage_items": false, "manage_folders": false,
           "manage_images": false, "transfer": false, "invite_members": false,
           "view_history": true, "manage_team": false}'::jsonb
$$;

-- Turns whatever a client sends into exactly the eight keys with booleans, read
-- the way the application reads them: a JSON boolean as is, a text that is
-- "true" in any case as true, anything else (absent, null, a number) as the
-- key's default. Unknown keys are dropped.
create or replace function private.normalize_permissions(p jsonb) returns jsonb
language sql immutable
as $$
  select jsonb_object_agg(
           d.key,
           case jsonb_typeof(p -> d.key)
             when 'boolean' then p -> d.key
             when 'string' then to_jsonb(lower(p ->> d.key) = 'true')
             else d.value
           end)
  from jsonb_each(private.default_permissions()) as d(key, value)
$$;

-- ---------------------------------------------------------------------------
-- Feature switches
-- ---------------------------------------------------------------------------

create table public.app_config (
  key text primary key,
  value jsonb not null,
  updated_at timestamptz not null default now()
);

insert into public.app_config (key, value) values
  ('quantity_adjust_enabled', 'true'::jsonb),
  ('realtime_enabled', 'true'::jsonb)
on conflict (key) do nothing;

create trigger app_config_updated_at before update on public.app_config
  for each row execute function private.set_updated_at();

-- ---------------------------------------------------------------------------
-- Inventories and memberships
-- ---------------------------------------------------------------------------

create table public.organizations (
  id uuid primary key default gen_random_uuid(),
  name text not null check (btrim(name) <> ''),
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

create trigger organizations_updated_at before update on public.organizations
  for each row execute function private.set_updated_at();

create table public.memberships (
  id uuid primary key default gen_random_uuid(),
  organization_id uuid not null references public.organizations (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  role text not null default 'staff' check (role in ('admin', 'staff')),
  permissions jsonb not null default private.default_permissions()
    check (jsonb_typeof(permissions) = 'object'),
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  unique (organization_id, user_id)
);

create index memberships_user_idx on public.memberships (user_id);

create trigger memberships_updated_at before update on public.memberships
  for each row execute function private.set_updated_at();

-- Membership checks used by policies and procedures. SECURITY DEFINER so that a
-- policy on `memberships` can consult `memberships` without recursing into itself.
create or replace function private.is_member(p_org uuid) returns boolean
language sql stable security definer set search_path = public
as $$
  select exists (
    select 1 from public.memberships m
    where m.organization_id = p_org and m.user_id = auth.uid())
$$;

create or replace function private.is_admin(p_org uuid) returns boolean
language sql stable security definer set search_path = public
as $$
  select exists (
    select 1 from public.memberships m
    where m.organization_id = p_org and m.user_id = auth.uid() and m.role = 'admin')
$$;

-- Admins pass every check; staff need the key set to true (a missing key falls
-- back to the staff default).
create or replace function private.has_permission(p_org uuid, p_key text) returns boolean
language sql stable security definer set search_path = public
as $$
  select exists (
    select 1 from public.memberships m
    where m.organization_id = p_org and m.user_id = auth.uid()
      and (m.role = 'admin'
           or coalesce(m.permissions -> p_key, private.default_permissions() -> p_key)
              = 'true'::jsonb))
$$;

-- Display name as the auth service stores it in the user metadata.
create or replace function private.display_name(p_user uuid) returns text
language sql stable security definer set search_path = public
as $$
  select nullif(btrim(u.raw_user_meta_data ->> 'display_name'), '')
  from auth.users u where u.id = p_user
$$;

-- ---------------------------------------------------------------------------
-- Catalog
-- ---------------------------------------------------------------------------

create table public.folders (
  id uuid primary key default gen_random_uuid(),
  organization_id uuid not null references public.organizations (id) on delete cascade,
  -- Subfolders go with their parent; deleting through delete_folder_cascade
  -- soft-deletes the items first so their history stays.
  parent_folder_id uuid references public.folders (id) on delete cascade,
  name text not null check (btrim(name) <> ''),
  sort_order integer,
  image_path text,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  check (parent_folder_id is distinct from id)
);

create index folders_org_idx on public.folders (organization_id);
create index folders_parent_idx on public.folders (parent_folder_id);

create trigger folders_updated_at before update on public.folders
  for each row execute function private.set_updated_at();

-- A parent folder must be of the same inventory and must not lie below the
-- folder itself (a cycle would make the tree unreachable from its roots).
create or replace function private.folders_check_parent() returns trigger
language plpgsql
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
    raise exception 'invalid_folder';
  end if;
  return new;
end
$$;

create trigger folders_check_parent
  before insert or update of parent_folder_id, organization_id on public.folders
  for each row execute function private.folders_check_parent();

create table public.items (
  id uuid primary key default gen_random_uuid(),
  organization_id uuid not null references public.organizations (id) on delete cascade,
  folder_id uuid references public.folders (id) on delete set null,
  -- A variation names its parent; variations hold the stock, the parent none.
  parent_item_id uuid references public.items (id) on delete cascade,
  name text not null check (btrim(name) <> ''),
  description text,
  sku text,
  tags jsonb not null default '[]'::jsonb check (jsonb_typeof(tags) = 'array'),
  price_cents bigint,
  cost_cents bigint,
  currency text not null default 'USD',
  source_of_purchase text,
  image_path text,
  quantity integer not null default 0 check (quantity >= 0),
  min_quantity integer not null default 0,
  deleted_at timestamptz,
  created_by uuid default auth.uid(),
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  check (parent_item_id is distinct from id)
);

create index items_org_folder_idx on public.items (organization_id, folder_id)
  where deleted_at is null;
create index items_parent_idx on public.items (parent_item_id);
create index items_org_name_idx on public.items (organization_id, lower(name));
create index items_org_sku_idx on public.items (organization_id, lower(sku));

create trigger items_updated_at before update on public.items
  for each row execute function private.set_updated_at();

-- Folder and parent must belong to the item's own inventory.
create or replace function private.items_check_refs() returns trigger
language plpgsql
as $$
begin
  if new.folder_id is not null and not exists (
      select 1 from public.folders f
      where f.id = new.folder_id and f.organization_id = new.organization_id) then
    raise exception 'invalid_folder';
  end if;
  if new.parent_item_id is not null and not exists (
      select 1 from public.items p
      where p.id = new.parent_item_id and p.organization_id = new.organization_id) then
    raise exception 'invalid_parent';
  end if;
  return new;
end
$$;

create trigger items_check_refs
  before insert or update of folder_id, parent_item_id, organization_id on public.items
  for each row execute function private.items_check_refs();

-- Direct writes from the API may not touch stock, the inventory or the deletion
-- mark (those go through procedures), and a member who may only manage images
-- may change nothing but the picture. Procedures run as the table owner and
-- are not affected.
create or replace function private.items_guard_client_update() returns trigger
language plpgsql
as $$
begin
  if current_user not in ('authenticated', 'anon') then
    return new;
  end if;
  if new.quantity is distinct from old.quantity
     or new.organization_id is distinct from old.organization_id
     or new.deleted_at is distinct from old.deleted_at
     or new.id is distinct from old.id then
    raise exception 'forbidden';
  end if;
  if not private.has_permission(old.organization_id, 'manage_items')
     and (to_jsonb(new) - 'image_path' - 'updated_at')
         is distinct from (to_jsonb(old) - 'image_path' - 'updated_at') then
    raise exception 'forbidden';
  end if;
  return new;
end
$$;

create trigger items_guard_client_update before update on public.items
  for each row execute function private.items_guard_client_update();

-- ---------------------------------------------------------------------------
-- Quantity history
-- ---------------------------------------------------------------------------

create table public.quantity_events (
  id uuid primary key default gen_random_uuid(),
  organization_id uuid not null references public.organizations (id) on delete cascade,
  item_id uuid not null references public.items (id) on delete cascade,
  -- No foreign key: history keeps who did it even after the account is gone.
  user_id uuid not null,
  delta integer not null check (delta <> 0),
  quantity_before integer not null check (quantity_before >= 0),
  quantity_after integer not null check (quantity_after >= 0),
  note text,
  client_request_id text,
  created_at timestamptz not null default clock_timestamp(),
  check (quantity_after = quantity_before + delta)
);

-- One event per client request: a repeated request finds the first event.
create unique index quantity_events_request_key on public.quantity_events (client_request_id)
  where client_request_id is not null;
create index quantity_events_item_idx on public.quantity_events (item_id, created_at desc);
create index quantity_events_org_idx on public.quantity_events (organization_id, created_at desc);

-- ---------------------------------------------------------------------------
-- Row-level security
-- ---------------------------------------------------------------------------

alter table public.app_config enable row level security;
alter table public.organizations enable row level security;
alter table public.memberships enable row level security;
alter table public.folders enable row level security;
alter table public.items enable row level security;
alter table public.quantity_events enable row level security;

create policy app_config_read on public.app_config
  for select to authenticated using (true);

create policy organizations_read on public.organizations
  for select to authenticated using (private.is_member(id));
create policy organizations_rename on public.organizations
  for update to authenticated using (private.is_admin(id)) with check (private.is_admin(id));

-- Members see the memberships of their inventories; changes go through procedures.
create policy memberships_read on public.memberships
  for select to authenticated using (private.is_member(organization_id));

create policy folders_read on public.folders
  for select to authenticated using (private.is_member(organization_id));
create policy folders_insert on public.folders
  for insert to authenticated with check (private.has_permission(organization_id, 'manage_folders'));
create policy folders_update on public.folders
  for update to authenticated
  using (private.has_permission(organization_id, 'manage_folders'))
  with check (private.has_permission(organization_id, 'manage_folders'));
create policy folders_delete on public.folders
  for delete to authenticated using (private.has_permission(organization_id, 'manage_folders'));

create policy items_read on public.items
  for select to authenticated using (private.is_member(organization_id));
-- New items start empty and live; stock arrives only as quantity events.
create policy items_insert on public.items
  for insert to authenticated
  with check (private.has_permission(organization_id, 'manage_items')
              and quantity = 0 and deleted_at is null);
-- Picture-only editors pass here; the guard trigger limits them to image_path.
create policy items_update on public.items
  for update to authenticated
  using (private.has_permission(organization_id, 'manage_items')
         or private.has_permission(organization_id, 'manage_images'))
  with check (private.has_permission(organization_id, 'manage_items')
              or private.has_permission(organization_id, 'manage_images'));

create policy quantity_events_read on public.quantity_events
  for select to authenticated using (private.is_member(organization_id));

-- ---------------------------------------------------------------------------
-- Grants: hosted projects grant broadly by default, so state them exactly.
-- ---------------------------------------------------------------------------

revoke all on public.app_config, public.organizations, public.memberships, public.folders,
  public.items, public.quantity_events from public, anon, authenticated;
grant all on public.app_config, public.organizations, public.memberships, public.folders,
  public.items, public.quantity_events to service_role;

grant select on public.app_config to authenticated;
grant select on public.organizations, public.memberships, public.quantity_events to authenticated;
grant update (name) on public.organizations to authenticated;
grant select, insert, delete on public.folders to authenticated;
-- A folder never changes inventory: its items would point across inventories.
grant update (name, parent_folder_id, sort_order, image_path) on public.folders to authenticated;
grant select, insert, update on public.items to authenticated;

-- Policies and column defaults run as the caller and need these few helpers;
-- every other helper is reached only from inside SECURITY DEFINER procedures.
revoke all on all functions in schema private from public, anon, authenticated;
grant execute on function private.is_member(uuid), private.is_admin(uuid),
  private.has_permission(uuid, text), private.default_permissions() to authenticated;
grant execute on all functions in schema private to service_role;

-- ---------------------------------------------------------------------------
-- Realtime: clients listen to these tables per inventory. Full old rows let
-- a delete or update be filtered by organization_id.
-- ---------------------------------------------------------------------------

alter table public.items replica identity full;
alter table public.folders replica identity full;
alter table public.quantity_events replica identity full;

do $$
declare
  t text;
begin
  if exists (select 1 from pg_publication where pubname = 'supabase_realtime') then
    foreach t in array array['items', 'quantity_events', 'folders'] loop
      if not exists (select 1 from pg_publication_tables
                     where pubname = 'supabase_realtime' and schemaname = 'public'
                       and tablename = t) then
        execute format('alter publication supabase_realtime add table public.%I', t);
      end if;
    end loop;
  end if;
end
$$;
