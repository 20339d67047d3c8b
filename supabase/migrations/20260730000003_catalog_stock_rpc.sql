-- Catalog and stock procedures: the catalog page, moving items between folders,
-- deleting a folder tree, stock adjustments with their quantity events, the
-- inventory history and moving one item to another inventory.
-- All are SECURITY DEFINER: they check membership and permission keys
-- themselves and raise short codes the screens match on.

-- The signed-in user, or a refusal when the request carries no user.
create or replace function private.require_uid() returns uuid
language plpgsql stable
as $$
declare
  v_uid uuid := auth.uid();
begin
  if v_uid is null then
    raise exception 'not_authenticated';
  end if;
  return v_uid;
end
$$;

create or replace function private.org_name(p_org uuid) returns text
language sql stable security definer set search_path = public
as $$
  select o.name from public.organizations o where o.id = p_org
$$;

-- An item row as the application reads it, with the number of live variations.
create or replace function private.item_json(p_item public.items) returns jsonb
language sql stable security definer set search_path = public
as $$
  select to_jsonb(p_item) || jsonb_build_object(
    'variation_count',
    (select count(*) from public.items v
     where v.parent_item_id = p_item.id and v.deleted_at is null))
$$;

create or replace function private.has_live_variations(p_item uuid) returns boolean
language sql stable security definer set search_path = public
as $$
  select exists (select 1 from public.items v
                 where v.parent_item_id = p_item and v.deleted_at is null)
$$;

-- Writes one quantity event. clock_timestamp keeps several events of one
-- transaction (both sides of a transfer) in the order they happened.
create or replace function private.record_event(
  p_org uuid, p_item uuid, p_user uuid, p_delta integer, p_before integer,
  p_note text, p_request_id text default null)
returns public.quantity_events
language plpgsql security definer set search_path = public
as $$
declare
  v_event public.quantity_events;
begin
  insert into public.quantity_events
    (organization_id, item_id, user_id, delta, quantity_before, quantity_after, note,
     client_request_id, created_at)
  values (p_org, p_item, p_user, p_delta, p_before, p_before + p_delta, p_note,
          p_request_id, clock_timestamp())
  returning * into v_event;
  return v_event;
end
$$;

-- ---------------------------------------------------------------------------
-- list_catalog_items: one page of top-level, live items; every given filter
-- applies. The search is matched literally (strpos, not LIKE), so %, _ and \
-- typed by the user are ordinary characters.
-- ---------------------------------------------------------------------------
create or replace function public.list_catalog_items(
  p_org_id uuid,
  p_folder_id uuid default null,
  p_unfiled_only boolean default false,
  p_search text default null,
  p_low_stock_only boolean default false,
  p_offset integer default 0,
  p_limit integer default 50)
returns jsonb
language plpgsql stable security definer set search_path = public
as $$
declare
  v_search text := lower(nullif(btrim(p_search), ''));
  v_unfiled boolean := coalesce(p_unfiled_only, false);
begin
  perform private.require_uid();
  if not private.is_member(p_org_id) then
    raise exception 'forbidden';
  end if;
  return coalesce((
    select jsonb_agg(private.item_json(page) order by lower(page.name), page.id)
    from (
      select i.* from public.items i
      where i.organization_id = p_org_id
        and i.deleted_at is null
        and i.parent_item_id is null
        and (not v_unfiled or i.folder_id is null)
        and (v_unfiled or p_folder_id is null or i.folder_id = p_folder_id)
        and (v_search is null
             or strpos(lower(i.name), v_search) > 0
             or strpos(lower(coalesce(i.sku, '')), v_search) > 0)
        and (not coalesce(p_low_stock_only, false) or i.quantity <= i.min_quantity)
      order by lower(i.name), i.id
      offset greatest(coalesce(p_offset, 0), 0)
      limit least(greatest(coalesce(p_limit, 50), 0), 5000)
    ) page), '[]'::jsonb);
end
$$;

-- ---------------------------------------------------------------------------
-- move_item_to_folder: null makes the item loose. Variations follow their parent.
-- ---------------------------------------------------------------------------
create or replace function public.move_item_to_folder(p_item_id uuid, p_folder_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_item public.items;
begin
  perform private.require_uid();
  select * into v_item from public.items
  where id = p_item_id and deleted_at is null
  for update;
  if not found or not private.is_member(v_item.organization_id) then
    raise exception 'not_found';
  end if;
  if not private.has_permission(v_item.organization_id, 'manage_items') then
    raise exception 'forbidden';
  end if;
  if p_folder_id is not null and not exists (
      select 1 from public.folders f
      where f.id = p_folder_id and f.organization_id = v_item.organization_id) then
    raise exception 'invalid_folder';
  end if;

  update public.items set folder_id = p_folder_id
  where parent_item_id = p_item_id;
  update public.items set folder_id = p_folder_id
  where id = p_item_id
  returning * into v_item;
  return private.item_json(v_item);
end
$$;

-- ---------------------------------------------------------------------------
-- delete_folder_cascade: the folder and its subfolders go; their items (and
-- the items' variations) are soft-deleted so the quantity history stays.
-- ---------------------------------------------------------------------------
create or replace function public.delete_folder_cascade(p_folder_id uuid)
returns void
language plpgsql security definer set search_path = public
as $$
declare
  v_org uuid;
begin
  perform private.require_uid();
  select organization_id into v_org from public.folders where id = p_folder_id for update;
  if not found or not private.is_member(v_org) then
    raise exception 'not_found';
  end if;
  if not private.has_permission(v_org, 'manage_folders') then
    raise exception 'forbidden';
  end if;

  with recursive tree(id) as (
    select p_folder_id
    union
    select f.id from public.folders f join tree on f.parent_folder_id = tree.id
  ), doomed as (
    select i.id from public.items i
    where i.folder_id in (select id from tree) and i.deleted_at is null
  )
  update public.items i set deleted_at = now()
  where i.deleted_at is null
    and (i.id in (select id from doomed) or i.parent_item_id in (select id from doomed));

  -- Subfolders follow through the foreign key; items keep no dangling folder.
  delete from public.folders where id = p_folder_id;
end
$$;

-- ---------------------------------------------------------------------------
-- adjust_item_quantity: the only way stock changes by hand.
-- The item row is locked, so concurrent adjustments queue up and each sees the
-- previous result; stock never goes below zero; the event is written in the
-- same transaction and returned. A repeated client request id returns the
-- first event and changes nothing (also when both copies arrive at once: the
-- second waits for the lock and then finds the first event).
-- ---------------------------------------------------------------------------

-- A request id seen before: only its own author, for the same item, gets the
-- earlier event back.
create or replace function private.replayed_event(
  p_request_id text, p_user uuid, p_item uuid)
returns jsonb
language plpgsql stable security definer set search_path = public
as $$
declare
  v_event public.quantity_events;
begin
  select * into v_event from public.quantity_events where client_request_id = p_request_id;
  if not found then
    return null;
  end if;
  if v_event.user_id <> p_user or v_event.item_id <> p_item then
    raise exception 'duplicate_request';
  end if;
  return to_jsonb(v_event);
end
$$;

create or replace function public.adjust_item_quantity(
  p_item_id uuid,
  p_delta integer,
  p_client_request_id text default null,
  p_note text default null)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
  v_request text := nullif(btrim(p_client_request_id), '');
  v_item public.items;
  v_after bigint;
  v_replay jsonb;
  v_event public.quantity_events;
begin
  if v_request is not null then
    v_replay := private.replayed_event(v_request, v_uid, p_item_id);
    if v_replay is not null then
      return v_replay;
    end if;
  end if;
  if p_delta is null or p_delta = 0 then
    raise exception 'invalid_quantity';
  end if;

  select * into v_item from public.items
  where id = p_item_id and deleted_at is null
  for update;
  if not found or not private.is_member(v_item.organization_id) then
    raise exception 'not_found';
  end if;
  if not private.has_permission(v_item.organization_id, 'adjust_quantity') then
    raise exception 'forbidden';
  end if;

  -- A duplicate that held the lock before us has committed by now.
  if v_request is not null then
    v_replay := private.replayed_event(v_request, v_uid, p_item_id);
    if v_replay is not null then
      return v_replay;
    end if;
  end if;

  if private.has_live_variations(p_item_id) then
    raise exception 'has_variations';
  end if;
  v_after := v_item.quantity::bigint + p_delta;
  if v_after < 0 then
    raise exception 'insufficient_stock';
  end if;
  if v_after > 2147483647 then
    raise exception 'invalid_quantity';
  end if;

  begin
    update public.items set quantity = v_after where id = p_item_id;
    v_event := private.record_event(v_item.organization_id, p_item_id, v_uid, p_delta,
                                    v_item.quantity, p_note, v_request);
  exception when unique_violation then
    -- The same request id arrived for another item at the same moment; the
    -- block's rollback undid our update, so nothing is applied twice.
    return private.replayed_event(v_request, v_uid, p_item_id);
  end;
  return to_jsonb(v_event);
end
$$;

-- ---------------------------------------------------------------------------
-- list_org_quantity_history: one page of the inventory's events, newest first,
-- with item name, SKU and the user's display name.
-- ---------------------------------------------------------------------------
create or replace function public.list_org_quantity_history(
  p_org_id uuid,
  p_offset integer default 0,
  p_limit integer default 50)
returns jsonb
language plpgsql stable security definer set search_path = public
as $$
begin
  perform private.require_uid();
  if not private.has_permission(p_org_id, 'view_history') then
    raise exception 'forbidden';
  end if;
  return coalesce((
    select jsonb_agg(to_jsonb(e) || jsonb_build_object(
             'item_name', i.name,
             'item_sku', i.sku,
             'user_display_name', private.display_name(e.user_id))
           order by e.created_at desc, e.id desc)
    from (
      select * from public.quantity_events q
      where q.organization_id = p_org_id
      order by q.created_at desc, q.id desc
      offset greatest(coalesce(p_offset, 0), 0)
      limit least(greatest(coalesce(p_limit, 50), 0), 1000)
    ) e
    left join public.items i on i.id = e.item_id), '[]'::jsonb);
end
$$;

-- ---------------------------------------------------------------------------
-- transfer_item_quantity: moving the whole quantity moves the item itself
-- ("full"); less reduces it here and creates a copy at the destination.
-- Both sides get a quantity event naming the other inventory.
-- ---------------------------------------------------------------------------
create or replace function public.transfer_item_quantity(
  p_item_id uuid,
  p_target_org_id uuid,
  p_quantity integer,
  p_target_folder_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
  v_item public.items;
  v_copy public.items;
  v_to_note text;
  v_from_note text;
begin
  if p_quantity is null or p_quantity < 1 then
    raise exception 'invalid_quantity';
  end if;
  select * into v_item from public.items
  where id = p_item_id and deleted_at is null
  for update;
  if not found or not private.is_member(v_item.organization_id) then
    raise exception 'not_found';
  end if;
  if not private.has_permission(v_item.organization_id, 'transfer')
     or p_target_org_id is null or not private.is_member(p_target_org_id) then
    raise exception 'forbidden';
  end if;
  if p_target_org_id = v_item.organization_id then
    raise exception 'same_inventory';
  end if;
  if private.has_live_variations(p_item_id) then
    raise exception 'has_variations';
  end if;
  if p_target_folder_id is not null and not exists (
      select 1 from public.folders f
      where f.id = p_target_folder_id and f.organization_id = p_target_org_id) then
    raise exception 'invalid_folder';
  end if;
  if p_quantity > v_item.quantity then
    raise exception 'insufficient_stock';
  end if;

  v_to_note := 'Transfer to ' || private.org_name(p_target_org_id);
  v_from_note := 'Transfer from ' || private.org_name(v_item.organization_id);

  -- A variation never moves alone (its parent stays here): it is copied.
  if p_quantity = v_item.quantity and v_item.parent_item_id is null then
    perform private.record_event(v_item.organization_id, v_item.id, v_uid, -p_quantity,
                                 v_item.quantity, v_to_note);
    update public.items
    set organization_id = p_target_org_id, folder_id = p_target_folder_id
    where id = v_item.id;
    -- Deleted variations go along so no row points at a parent in another inventory.
    update public.items set organization_id = p_target_org_id, folder_id = null
    where parent_item_id = v_item.id;
    perform private.record_event(p_target_org_id, v_item.id, v_uid, p_quantity, 0, v_from_note);
    return jsonb_build_object('mode', 'full', 'quantity', p_quantity,
                              'item_id', v_item.id, 'target_item_id', v_item.id);
  end if;

  update public.items set quantity = quantity - p_quantity where id = v_item.id;
  perform private.record_event(v_item.organization_id, v_item.id, v_uid, -p_quantity,
                               v_item.quantity, v_to_note);
  insert into public.items
    (organization_id, folder_id, name, description, sku, tags, price_cents, cost_cents,
     currency, source_of_purchase, image_path, quantity, min_quantity, created_by)
  values
    (p_target_org_id, p_target_folder_id, v_item.name, v_item.description, v_item.sku,
     v_item.tags, v_item.price_cents, v_item.cost_cents, v_item.currency,
     v_item.source_of_purchase, v_item.image_path, p_quantity, v_item.min_quantity, v_uid)
  returning * into v_copy;
  perform private.record_event(p_target_org_id, v_copy.id, v_uid, p_quantity, 0, v_from_note);
  return jsonb_build_object('mode', 'partial', 'quantity', p_quantity,
                            'item_id', v_item.id, 'target_item_id', v_copy.id);
end
$$;

revoke all on function
  public.list_catalog_items(uuid, uuid, boolean, text, boolean, integer, integer),
  public.move_item_to_folder(uuid, uuid),
  public.delete_folder_cascade(uuid),
  public.adjust_item_quantity(uuid, integer, text, text),
  public.list_org_quantity_history(uuid, integer, integer),
  public.transfer_item_quantity(uuid, uuid, integer, uuid)
from public, anon;
grant execute on function
  public.list_catalog_items(uuid, uuid, boolean, text, boolean, integer, integer),
  public.move_item_to_folder(uuid, uuid),
  public.delete_folder_cascade(uuid),
  public.adjust_item_quantity(uuid, integer, text, text),
  public.list_org_quantity_history(uuid, integer, integer),
  public.transfer_item_quantity(uuid, uuid, integer, uuid)
to authenticated;

-- Policies and column defaults run as the caller and need these few helpers;
-- every other helper is reached only from inside SECURITY DEFINER procedures.
revoke all on all functions in schema private from public, anon, authenticated;
grant execute on function private.is_member(uuid), private.is_admin(uuid),
  private.has_permission(uuid, text), private.default_permissions() to authenticated;
grant execute on all functions in schema private to service_role;
