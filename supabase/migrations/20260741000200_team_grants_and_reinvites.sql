-- Team rules, revised.
--
-- Nobody hands out a right they do not hold. A staff member with "manage_team" could give any
-- permission to others, and through a second account of their own (invited, then given
-- "manage_team") have every withheld permission granted back to themselves. Now a staff member
-- may only switch on keys they hold, and only admins switch on "manage_team". An invite made by
-- a staff member carries the starting permissions the inviter holds, no more.
--
-- A second invite to an address whose invite is still open kept nothing of the first: the
-- first invite was deleted, so the token already mailed stopped working. Now the open invite
-- stays and gets a further token; every token of it is accepted until it is used, cancelled or
-- expires. The newest token is the one in invites.token_hash (the one the invite e-mail finds);
-- earlier ones are kept, hashed, in private.invite_tokens.

-- ---------------------------------------------------------------------------
-- Permissions an invite gives on acceptance (null on invites made before: the defaults).
-- ---------------------------------------------------------------------------
alter table public.invites add column if not exists permissions jsonb
  check (permissions is null or jsonb_typeof(permissions) = 'object');

-- The starting permissions, less every key the caller does not hold in the inventory. Admins
-- hold every key, so their invites start with the defaults.
create or replace function private.starting_permissions_of_caller(p_org uuid) returns jsonb
language sql stable security definer set search_path = ''
as $$
  select jsonb_object_agg(
           d.key,
           to_jsonb(d.value = 'true'::jsonb and private.has_permission(p_org, d.key)))
  from jsonb_each(private.default_permissions()) as d(key, value)
$$;

-- Earlier tokens of open invites; only the invite procedures read them.
create table if not exists private.invite_tokens (
  token_hash text primary key,
  invite_id uuid not null references public.invites (id) on delete cascade,
  created_at timestamptz not null default now()
);
create index if not exists invite_tokens_invite_idx on private.invite_tokens (invite_id);
alter table private.invite_tokens enable row level security;
revoke all on private.invite_tokens from public, anon, authenticated;
grant all on private.invite_tokens to service_role;

-- ---------------------------------------------------------------------------
-- create_invite: returns {"token", "invite_id", "email", "role", "expires_at", "reissued"}.
-- "reissued" is true when the address already had an open invite: the same invite, a further
-- token, every earlier token still valid; its role and expiry follow this request.
-- ---------------------------------------------------------------------------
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
  v_reissued boolean := false;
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

  -- Two invites to one address at once would otherwise each find no open invite.
  perform pg_advisory_xact_lock(
    hashtextextended('corvane.invite:' || p_org_id::text || ':' || lower(v_email), 0));

  -- An expired invite is of no use to anyone: it is replaced, as before.
  delete from public.invites
  where organization_id = p_org_id and lower(email) = lower(v_email) and accepted_at is null
    and expires_at <= now();

  v_token := encode(extensions.gen_random_bytes(32), 'hex');
  select * into v_invite from public.invites
  where organization_id = p_org_id and lower(email) = lower(v_email) and accepted_at is null
  order by created_at desc, id desc
  limit 1
  for update;

  if found then
    v_reissued := true;
    insert into private.invite_tokens (token_hash, invite_id)
    values (v_invite.token_hash, v_invite.id)
    on conflict (token_hash) do nothing;
    update public.invites
    set token_hash = private.token_hash(v_token), role = v_role,
        permissions = private.starting_permissions_of_caller(p_org_id), invited_by = v_uid,
        expires_at = greatest(expires_at, now() + interval '7 days')
    where id = v_invite.id
    returning * into v_invite;
  else
    insert into public.invites (organization_id, email, role, token_hash, invited_by, permissions)
    values (p_org_id, v_email, v_role, private.token_hash(v_token), v_uid,
            private.starting_permissions_of_caller(p_org_id))
    returning * into v_invite;
  end if;
  return jsonb_build_object('token', v_token, 'invite_id', v_invite.id, 'email', v_invite.email,
                            'role', v_invite.role, 'expires_at', v_invite.expires_at,
                            'reissued', v_reissued);
end
$$;

-- Returns {"organization_id", "membership_id", "role"}. Any token of the invite is accepted.
create or replace function public.accept_invite(p_token text)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
  v_hash text := private.token_hash(btrim(coalesce(p_token, '')));
  v_invite public.invites;
  v_email text;
  v_membership uuid;
begin
  select * into v_invite from public.invites where token_hash = v_hash for update;
  if not found then
    select i.* into v_invite from public.invites i
    join private.invite_tokens t on t.invite_id = i.id
    where t.token_hash = v_hash
    for update of i;
  end if;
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

  insert into public.memberships (organization_id, user_id, role, permissions)
  values (v_invite.organization_id, v_uid, v_invite.role,
          private.normalize_permissions(coalesce(v_invite.permissions, private.default_permissions())))
  returning id into v_membership;
  update public.invites set accepted_at = now(), accepted_by = v_uid where id = v_invite.id;
  return jsonb_build_object('organization_id', v_invite.organization_id,
                            'membership_id', v_membership, 'role', v_invite.role);
end
$$;

-- ---------------------------------------------------------------------------
-- update_member_permissions: stores exactly the eight keys as booleans. A staff caller switches
-- on only keys they hold ("grant_not_held") and never "manage_team" ("grant_admin_only");
-- switching keys off, or leaving on what an admin gave, stays theirs to do.
-- ---------------------------------------------------------------------------
create or replace function public.update_member_permissions(p_membership_id uuid, p_permissions jsonb)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
  v_m public.memberships;
  v_new jsonb;
  v_granted text[];
begin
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
  if v_m.user_id = v_uid and not private.is_admin(v_m.organization_id) then
    raise exception 'forbidden';
  end if;

  v_new := private.normalize_permissions(p_permissions);
  if not private.is_admin(v_m.organization_id) then
    select coalesce(array_agg(n.key), '{}') into v_granted
    from jsonb_each(v_new) as n(key, value)
    where n.value = 'true'::jsonb
      and private.normalize_permissions(v_m.permissions) -> n.key <> 'true'::jsonb;
    if 'manage_team' = any(v_granted) then
      raise exception 'grant_admin_only';
    end if;
    if exists (select 1 from unnest(v_granted) g(key)
               where not private.has_permission(v_m.organization_id, g.key)) then
      raise exception 'grant_not_held';
    end if;
  end if;

  update public.memberships set permissions = v_new
  where id = p_membership_id
  returning * into v_m;
  return private.membership_json(v_m);
end
$$;

revoke all on function
  public.create_invite(uuid, text, text),
  public.accept_invite(text),
  public.update_member_permissions(uuid, jsonb)
from public, anon;
grant execute on function
  public.create_invite(uuid, text, text),
  public.accept_invite(text),
  public.update_member_permissions(uuid, jsonb)
to authenticated;
revoke all on function private.starting_permissions_of_caller(uuid) from public, anon, authenticated;
grant execute on function private.starting_permissions_of_caller(uuid) to service_role;
