-- Team procedures: invites by token, roles, staff permissions, leaving and
-- removing members. Every change that can take away an admin locks the
-- inventory row first, so two concurrent demotions cannot leave it without one.

create table public.invites (
  id uuid primary key default gen_random_uuid(),
  organization_id uuid not null references public.organizations (id) on delete cascade,
  email text not null check (position('@' in email) > 1),
  role text not null default 'staff' check (role in ('admin', 'staff')),
  -- Only a hash is kept: the token itself is shown once to the inviter and
  -- travels in the invite e-mail; a leaked table cannot be used to join.
  token_hash text not null unique,
  invited_by uuid references auth.users (id) on delete set null,
  expires_at timestamptz not null default now() + interval '7 days',
  accepted_at timestamptz,
  accepted_by uuid references auth.users (id) on delete set null,
  email_sent_at timestamptz,
  created_at timestamptz not null default now()
);

create index invites_org_idx on public.invites (organization_id, created_at desc);

alter table public.invites enable row level security;

create policy invites_read on public.invites
  for select to authenticated using (private.has_permission(organization_id, 'invite_members'));

revoke all on public.invites from public, anon, authenticated;
grant select (id, organization_id, email, role, invited_by, expires_at, accepted_at, accepted_by,
              email_sent_at, created_at)
  on public.invites to authenticated;
grant all on public.invites to service_role;

create or replace function private.token_hash(p_token text) returns text
language sql immutable
as $$
  select encode(extensions.digest(convert_to(p_token, 'UTF8'), 'sha256'), 'hex')
$$;

-- Serialises changes to an inventory's admins.
create or replace function private.lock_org(p_org uuid) returns void
language plpgsql security definer set search_path = public
as $$
begin
  perform 1 from public.organizations where id = p_org for update;
end
$$;

create or replace function private.admin_count(p_org uuid) returns integer
language sql stable security definer set search_path = public
as $$
  select count(*)::integer from public.memberships
  where organization_id = p_org and role = 'admin'
$$;

-- ---------------------------------------------------------------------------
-- Invites
-- ---------------------------------------------------------------------------

-- Returns {"token", "invite_id", "email", "role", "expires_at"}. A new invite
-- for an address replaces its earlier open invite to the same inventory.
create or replace function public.create_invite(p_org_id uuid, p_email text, p_role text default 'staff')
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
  v_email text := btrim(coalesce(p_email, ''));
  v_role text := coalesce(p_role, 'staff');
  v_token text;
  v_invite public.invites;
begin
  if not private.has_permission(p_org_id, 'invite_members') then
    raise exception 'forbidden';
  end if;
  if v_role not in ('admin', 'staff') then
    raise exception 'invalid_role';
  end if;
  if v_role = 'admin' and not private.is_admin(p_org_id) then
    raise exception 'forbidden';
  end if;
  if position('@' in v_email) < 2 then
    raise exception 'invalid_email';
  end if;
  if exists (select 1 from public.memberships m join auth.users u on u.id = m.user_id
             where m.organization_id = p_org_id and lower(u.email) = lower(v_email)) then
    raise exception 'already_member';
  end if;

  delete from public.invites
  where organization_id = p_org_id and lower(email) = lower(v_email) and accepted_at is null;

  v_token := encode(extensions.gen_random_bytes(32), 'hex');
  insert into public.invites (organization_id, email, role, token_hash, invited_by)
  values (p_org_id, v_email, v_role, private.token_hash(v_token), v_uid)
  returning * into v_invite;
  return jsonb_build_object('token', v_token, 'invite_id', v_invite.id, 'email', v_invite.email,
                            'role', v_invite.role, 'expires_at', v_invite.expires_at);
end
$$;

-- Returns {"organization_id", "membership_id", "role"}.
create or replace function public.accept_invite(p_token text)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
  v_invite public.invites;
  v_email text;
  v_membership uuid;
begin
  select * into v_invite from public.invites
  where token_hash = private.token_hash(btrim(coalesce(p_token, '')))
  for update;
  if not found then
    raise exception 'invite_not_found';
  end if;
  if v_invite.accepted_at is not null then
    raise exception 'invite_used';
  end if;
  if v_invite.expires_at <= now() then
    raise exception 'invite_expired';
  end if;
  -- The account's own address, not a claim, decides.
  select u.email into v_email from auth.users u where u.id = v_uid;
  if v_email is null or lower(btrim(v_email)) <> lower(btrim(v_invite.email)) then
    raise exception 'invite_email_mismatch';
  end if;
  if exists (select 1 from public.memberships
             where organization_id = v_invite.organization_id and user_id = v_uid) then
    raise exception 'already_member';
  end if;

  insert into public.memberships (organization_id, user_id, role)
  values (v_invite.organization_id, v_uid, v_invite.role)
  returning id into v_membership;
  update public.invites set accepted_at = now(), accepted_by = v_uid where id = v_invite.id;
  return jsonb_build_object('organization_id', v_invite.organization_id,
                            'membership_id', v_membership, 'role', v_invite.role);
end
$$;

create or replace function public.cancel_invite(p_invite_id uuid)
returns void
language plpgsql security definer set search_path = public
as $$
declare
  v_invite public.invites;
begin
  perform private.require_uid();
  select * into v_invite from public.invites
  where id = p_invite_id and accepted_at is null
  for update;
  if not found or not private.is_member(v_invite.organization_id) then
    raise exception 'not_found';
  end if;
  if not private.has_permission(v_invite.organization_id, 'invite_members') then
    raise exception 'forbidden';
  end if;
  delete from public.invites where id = p_invite_id;
end
$$;

-- ---------------------------------------------------------------------------
-- Members. Anything that touches an admin needs an admin; the last admin can
-- be neither demoted nor removed.
-- ---------------------------------------------------------------------------

-- Returns the updated membership row with "email" and "display_name".
create or replace function public.update_member_role(p_membership_id uuid, p_role text)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_m public.memberships;
begin
  perform private.require_uid();
  if p_role is null or p_role not in ('admin', 'staff') then
    raise exception 'invalid_role';
  end if;
  select * into v_m from public.memberships where id = p_membership_id;
  if not found or not private.is_member(v_m.organization_id) then
    raise exception 'not_found';
  end if;
  perform private.lock_org(v_m.organization_id);
  select * into v_m from public.memberships where id = p_membership_id for update;
  if not found then
    raise exception 'not_found';
  end if;
  if not private.has_permission(v_m.organization_id, 'manage_team') then
    raise exception 'forbidden';
  end if;
  if (p_role = 'admin' or v_m.role = 'admin') and not private.is_admin(v_m.organization_id) then
    raise exception 'forbidden';
  end if;
  if v_m.role = 'admin' and p_role = 'staff' and private.admin_count(v_m.organization_id) <= 1 then
    raise exception 'last_admin';
  end if;
  update public.memberships set role = p_role where id = p_membership_id returning * into v_m;
  return private.membership_json(v_m);
end
$$;

-- Stores exactly the eight permission keys as booleans, whatever was sent.
create or replace function public.update_member_permissions(p_membership_id uuid, p_permissions jsonb)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_m public.memberships;
begin
  perform private.require_uid();
  if p_permissions is null or jsonb_typeof(p_permissions) <> 'object' then
    raise exception 'invalid_permissions';
  end if;
  select * into v_m from public.memberships where id = p_membership_id for update;
  if not found or not private.is_member(v_m.organization_id) then
    raise exception 'not_found';
  end if;
  if not private.has_permission(v_m.organization_id, 'manage_team') then
    raise exception 'forbidden';
  end if;
  if v_m.role = 'admin' and not private.is_admin(v_m.organization_id) then
    raise exception 'forbidden';
  end if;
  update public.memberships set permissions = private.normalize_permissions(p_permissions)
  where id = p_membership_id
  returning * into v_m;
  return private.membership_json(v_m);
end
$$;

-- Anyone may leave; removing someone else needs "manage_team".
create or replace function public.remove_member(p_membership_id uuid)
returns void
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
  v_m public.memberships;
begin
  select * into v_m from public.memberships where id = p_membership_id;
  if not found or not private.is_member(v_m.organization_id) then
    raise exception 'not_found';
  end if;
  perform private.lock_org(v_m.organization_id);
  select * into v_m from public.memberships where id = p_membership_id for update;
  if not found then
    raise exception 'not_found';
  end if;
  if v_m.user_id <> v_uid then
    if not private.has_permission(v_m.organization_id, 'manage_team') then
      raise exception 'forbidden';
    end if;
    if v_m.role = 'admin' and not private.is_admin(v_m.organization_id) then
      raise exception 'forbidden';
    end if;
  end if;
  if v_m.role = 'admin' and private.admin_count(v_m.organization_id) <= 1 then
    raise exception 'last_admin';
  end if;

  delete from public.memberships where id = p_membership_id;
  -- What belonged to the member in this inventory goes with the membership.
  delete from public.transfer_carts
  where organization_id = v_m.organization_id and user_id = v_m.user_id;
  delete from public.transfer_receipt_viewers
  where organization_id = v_m.organization_id and user_id = v_m.user_id;
end
$$;

revoke all on function
  public.create_invite(uuid, text, text),
  public.accept_invite(text),
  public.cancel_invite(uuid),
  public.update_member_role(uuid, text),
  public.update_member_permissions(uuid, jsonb),
  public.remove_member(uuid)
from public, anon;
grant execute on function
  public.create_invite(uuid, text, text),
  public.accept_invite(text),
  public.cancel_invite(uuid),
  public.update_member_role(uuid, text),
  public.update_member_permissions(uuid, jsonb),
  public.remove_member(uuid)
to authenticated;

-- Policies and column defaults run as the caller and need these few helpers;
-- every other helper is reached only from inside SECURITY DEFINER procedures.
revoke all on all functions in schema private from public, anon, authenticated;
grant execute on function private.is_member(uuid), private.is_admin(uuid),
  private.has_permission(uuid, text), private.default_permissions(),
  private.can_view_receipts(uuid) to authenticated;
grant execute on all functions in schema private to service_role;
