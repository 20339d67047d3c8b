-- list_org_members: the members of one inventory with their e-mail and display
-- name, which live in auth.users and are not readable by clients directly.

create or replace function private.membership_json(p_m public.memberships) returns jsonb
language sql stable security definer set search_path = public
as $$
  select to_jsonb(p_m) || jsonb_build_object(
    'email', (select u.email from auth.users u where u.id = p_m.user_id),
    'display_name', private.display_name(p_m.user_id))
$$;

create or replace function public.list_org_members(p_org_id uuid)
returns jsonb
language plpgsql stable security definer set search_path = public
as $$
begin
  perform private.require_uid();
  if not private.is_member(p_org_id) then
    raise exception 'forbidden';
  end if;
  return coalesce((
    select jsonb_agg(private.membership_json(m) order by m.created_at, m.id)
    from public.memberships m
    where m.organization_id = p_org_id), '[]'::jsonb);
end
$$;

revoke all on function public.list_org_members(uuid) from public, anon;
grant execute on function public.list_org_members(uuid) to authenticated;
-- Policies and column defaults run as the caller and need these few helpers;
-- every other helper is reached only from inside SECURITY DEFINER procedures.
revoke all on all functions in schema private from public, anon, authenticated;
grant execute on function private.is_member(uuid), private.is_admin(uuid),
  private.has_permission(uuid, text), private.default_permissions() to authenticated;
grant execute on all functions in schema private to service_role;
