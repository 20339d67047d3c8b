-- A staff member with "manage_team" could grant themselves any permission by editing their
-- own membership: a staff member's own permissions are now refused ("forbidden").
create or replace function public.update_member_permissions(p_membership_id uuid, p_permissions jsonb)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
  v_m public.memberships;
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
  update public.memberships set permissions = private.normalize_permissions(p_permissions)
  where id = p_membership_id
  returning * into v_m;
  return private.membership_json(v_m);
end
$$;

revoke all on function public.update_member_permissions(uuid, jsonb) from public, anon;
grant execute on function public.update_member_permissions(uuid, jsonb) to authenticated;
