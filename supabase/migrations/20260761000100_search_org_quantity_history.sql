-- search_org_quantity_history: one page of the inventory's stock changes that match every
-- given filter, newest first, with the exact number of matches. Readable by admins and by
-- staff holding "view_history", as list_org_quantity_history.
--
--   p_item       text found (case-insensitively, literally: no LIKE patterns) in the item's
--                name or SKU
--   p_user_id    the person who made the change
--   p_from/p_to  created_at >= p_from and created_at < p_to
--   p_direction  'in' (stock added) or 'out' (stock removed)
--   p_note_kind  'opening' (opening balances, typed in or imported), 'import' (written by a
--                CSV import), 'count' (stock count corrections), 'undo', 'transfer' (moves
--                between inventories), 'typed' (any other note)
--
-- The first page (offset 0) also names everyone who appears in the inventory's history, so
-- the person filter can offer them.
create or replace function private.history_note_kind(p_note text, p_receipt uuid)
returns text
language sql immutable
set search_path = ''
as $$
  select case
    when p_note is null or btrim(p_note) = '' then null
    when p_note = 'opening_balance' then 'opening'
    when p_note = 'csv_import_opening' then 'opening'
    when p_note = 'csv_import' then 'import'
    when p_note = 'count' then 'count'
    when p_note = 'undo' then 'undo'
    when p_receipt is not null or p_note like 'Transfer to %' or p_note like 'Transfer from %'
      then 'transfer'
    else 'typed'
  end
$$;

create or replace function public.search_org_quantity_history(
  p_org_id uuid,
  p_offset integer default 0,
  p_limit integer default 50,
  p_item text default null,
  p_user_id uuid default null,
  p_from timestamptz default null,
  p_to timestamptz default null,
  p_direction text default null,
  p_note_kind text default null)
returns jsonb
language plpgsql stable security definer set search_path = public
as $$
declare
  v_item text := nullif(lower(btrim(coalesce(p_item, ''))), '');
  v_direction text := nullif(p_direction, '');
  v_kind text := nullif(p_note_kind, '');
  v_rows jsonb;
  v_total bigint;
  v_people jsonb := null;
begin
  perform private.require_uid();
  if not private.has_permission(p_org_id, 'view_history') then
    raise exception 'forbidden';
  end if;
  if v_direction is not null and v_direction not in ('in', 'out') then
    raise exception 'invalid_history_filter';
  end if;
  if v_kind is not null and v_kind not in ('opening', 'import', 'count', 'undo', 'transfer', 'typed') then
    raise exception 'invalid_history_filter';
  end if;

  with matches as (
    select q.*, i.name as item_name, i.sku as item_sku
    from public.quantity_events q
    left join public.items i on i.id = q.item_id
    where q.organization_id = p_org_id
      and (v_item is null
           or strpos(lower(coalesce(i.name, '')), v_item) > 0
           or strpos(lower(coalesce(i.sku, '')), v_item) > 0)
      and (p_user_id is null or q.user_id = p_user_id)
      and (p_from is null or q.created_at >= p_from)
      and (p_to is null or q.created_at < p_to)
      and (v_direction is null
           or (v_direction = 'in' and q.delta > 0)
           or (v_direction = 'out' and q.delta < 0))
      and (v_kind is null
           or private.history_note_kind(q.note, q.transfer_receipt_id) is not distinct from v_kind)
  ), page as (
    select * from matches m
    order by m.created_at desc, m.id desc
    offset greatest(coalesce(p_offset, 0), 0)
    limit least(greatest(coalesce(p_limit, 50), 0), 1000)
  )
  select (select count(*) from matches),
         (select coalesce(jsonb_agg(to_jsonb(p) || jsonb_build_object(
                    'user_display_name', private.display_name(p.user_id),
                    -- A filtered page may hold a change without its undo or an undo without
                    -- its change: both are named here, so the marks stay right.
                    'undone_at', u.created_at,
                    'undone_by_name', private.display_name(u.user_id),
                    'reverts_created_at', o.created_at)
                  order by p.created_at desc, p.id desc), '[]'::jsonb)
          from page p
          left join public.quantity_events u on u.reverts_event_id = p.id
          left join public.quantity_events o on o.id = p.reverts_event_id)
  into v_total, v_rows;

  if coalesce(p_offset, 0) <= 0 then
    select coalesce(jsonb_agg(jsonb_build_object('user_id', u.user_id,
                                                 'display_name', private.display_name(u.user_id))
                              order by lower(private.display_name(u.user_id)), u.user_id), '[]'::jsonb)
    into v_people
    from (select distinct q.user_id from public.quantity_events q where q.organization_id = p_org_id) u;
  end if;

  return jsonb_build_object('rows', v_rows, 'total', v_total, 'people', v_people);
end
$$;

revoke all on function public.search_org_quantity_history(uuid, integer, integer, text, uuid, timestamptz,
  timestamptz, text, text) from public, anon;
grant execute on function public.search_org_quantity_history(uuid, integer, integer, text, uuid, timestamptz,
  timestamptz, text, text) to authenticated;
revoke all on function private.history_note_kind(text, uuid) from public, anon, authenticated;
grant execute on function private.history_note_kind(text, uuid) to service_role;
