-- Renaming an inventory.
--
-- The table rule already lets only admins update organizations.name, but a refused update
-- through the table changes no row and reports no error, so a staff member's attempt would
-- look like a success. The rename goes through this procedure instead: it refuses plainly
-- ("forbidden" for anyone but an admin, "invalid_name" for an empty name, "name_too_long"
-- past 120 characters, the length the application takes for other names) and returns the row.

create or replace function public.rename_organization(p_org_id uuid, p_name text)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  -- Line breaks and tabs at either end go too, not only spaces.
  v_name text := regexp_replace(coalesce(p_name, ''), '^[[:space:]]+|[[:space:]]+$', '', 'g');
  v_org public.organizations;
begin
  perform private.require_uid();
  if not private.is_admin(p_org_id) then
    raise exception 'forbidden';
  end if;
  if v_name = '' then
    raise exception 'invalid_name';
  end if;
  if char_length(v_name) > 120 then
    raise exception 'name_too_long';
  end if;
  update public.organizations set name = v_name
  where id = p_org_id
  returning * into v_org;
  if not found then
    raise exception 'not_found';
  end if;
  return to_jsonb(v_org);
end
$$;

revoke all on function public.rename_organization(uuid, text) from public, anon;
grant execute on function public.rename_organization(uuid, text) to authenticated;
