-- Creating and deleting inventories. Rows of `organizations` and `memberships`
-- are written only here and in the member procedures, so the creator is
-- always an admin and an inventory never starts without one.

create or replace function public.create_organization(p_name text)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
  v_name text := btrim(coalesce(p_name, ''));
  v_org public.organizations;
begin
  if v_name = '' then
    raise exception 'invalid_name';
  end if;
  insert into public.organizations (name, created_by)
  values (v_name, v_uid)
  returning * into v_org;
  insert into public.memberships (organization_id, user_id, role)
  values (v_org.id, v_uid, 'admin');
  return to_jsonb(v_org);
end
$$;

-- Everything of the inventory goes with it through the foreign keys: folders,
-- items, quantity events, memberships, invites, carts, receipts it is the
-- source of, its jobs and their material lines. Receipts where it was the
-- destination stay with their source inventory.
create or replace function public.delete_organization(p_org_id uuid)
returns void
language plpgsql security definer set search_path = public
as $$
begin
  perform private.require_uid();
  if not private.is_admin(p_org_id) then
    raise exception 'forbidden';
  end if;
  delete from public.organizations where id = p_org_id;
end
$$;

revoke all on function public.create_organization(text), public.delete_organization(uuid)
  from public, anon;
grant execute on function public.create_organization(text), public.delete_organization(uuid)
  to authenticated;
