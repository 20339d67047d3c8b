-- Variations rules, transfer carts and transfer receipts.
-- Each user keeps one draft cart per inventory; committing it moves every line
-- to another inventory in one transaction and leaves a receipt behind.

-- ---------------------------------------------------------------------------
-- Variations: one level only. A variation's parent is a top-level item, and an
-- item that has variations cannot itself become a variation.
-- ---------------------------------------------------------------------------
create or replace function private.items_check_variation() returns trigger
language plpgsql
as $$
begin
  if new.parent_item_id is not null and (
       exists (select 1 from public.items p
               where p.id = new.parent_item_id and p.parent_item_id is not null)
       or exists (select 1 from public.items c where c.parent_item_id = new.id)) then
    raise exception 'invalid_parent';
  end if;
  return new;
end
$$;

create trigger items_check_variation
  before insert or update of parent_item_id on public.items
  for each row execute function private.items_check_variation();

-- ---------------------------------------------------------------------------
-- Tables
-- ---------------------------------------------------------------------------

create table public.transfer_carts (
  id uuid primary key default gen_random_uuid(),
  organization_id uuid not null references public.organizations (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  status text not null default 'draft' check (status in ('draft', 'committed')),
  job_name text,
  target_org_id uuid references public.organizations (id) on delete set null,
  target_folder_id uuid references public.folders (id) on delete set null,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

-- One draft per user and inventory, also under concurrent first calls.
create unique index transfer_carts_one_draft on public.transfer_carts (organization_id, user_id)
  where status = 'draft';

create trigger transfer_carts_updated_at before update on public.transfer_carts
  for each row execute function private.set_updated_at();

create table public.transfer_cart_lines (
  id uuid primary key default gen_random_uuid(),
  cart_id uuid not null references public.transfer_carts (id) on delete cascade,
  item_id uuid not null references public.items (id) on delete cascade,
  quantity integer not null check (quantity > 0),
  -- A folder of the destination inventory; unfiled there when null.
  target_folder_id uuid references public.folders (id) on delete set null,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  unique (cart_id, item_id)
);

create trigger transfer_cart_lines_updated_at before update on public.transfer_cart_lines
  for each row execute function private.set_updated_at();

-- A deleted item, or one that moved to another inventory, leaves every cart of
-- its former inventory, so a later commit cannot move it.
create or replace function private.items_leave_carts() returns trigger
language plpgsql security definer set search_path = public
as $$
begin
  delete from public.transfer_cart_lines l
  using public.transfer_carts c
  where l.cart_id = c.id and l.item_id = new.id
    and (new.deleted_at is not null or c.organization_id <> new.organization_id);
  return null;
end
$$;

create trigger items_leave_carts
  after update of deleted_at, organization_id on public.items
  for each row
  when (new.deleted_at is distinct from old.deleted_at
        or new.organization_id is distinct from old.organization_id)
  execute function private.items_leave_carts();

create table public.transfer_receipts (
  id uuid primary key default gen_random_uuid(),
  source_org_id uuid not null references public.organizations (id) on delete cascade,
  -- No foreign key: the source keeps its receipt when the destination is deleted.
  target_org_id uuid not null,
  job_name text not null,
  -- No foreign key: a receipt keeps its committer after the account is gone.
  created_by uuid not null,
  created_at timestamptz not null default now(),
  line_count integer not null default 0,
  total_units integer not null default 0,
  lines jsonb not null default '[]'::jsonb check (jsonb_typeof(lines) = 'array')
);

create index transfer_receipts_source_idx on public.transfer_receipts (source_org_id, created_at desc);
create index transfer_receipts_target_idx on public.transfer_receipts (target_org_id, created_at desc);

-- Admins allowed to see an inventory's receipts; an empty list means all admins.
create table public.transfer_receipt_viewers (
  organization_id uuid not null references public.organizations (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  created_at timestamptz not null default now(),
  primary key (organization_id, user_id)
);

create or replace function private.can_view_receipts(p_org uuid) returns boolean
language sql stable security definer set search_path = public
as $$
  select private.is_admin(p_org)
     and (not exists (select 1 from public.transfer_receipt_viewers v
                      where v.organization_id = p_org)
          or exists (select 1 from public.transfer_receipt_viewers v
                     where v.organization_id = p_org and v.user_id = auth.uid()))
$$;

-- ---------------------------------------------------------------------------
-- Row-level security and grants
-- ---------------------------------------------------------------------------

alter table public.transfer_carts enable row level security;
alter table public.transfer_cart_lines enable row level security;
alter table public.transfer_receipts enable row level security;
alter table public.transfer_receipt_viewers enable row level security;

create policy transfer_carts_own on public.transfer_carts
  for select to authenticated
  using (user_id = auth.uid() and private.is_member(organization_id));

create policy transfer_cart_lines_own on public.transfer_cart_lines
  for select to authenticated
  using (exists (select 1 from public.transfer_carts c
                 where c.id = cart_id and c.user_id = auth.uid()));

create policy transfer_receipts_read on public.transfer_receipts
  for select to authenticated
  using (private.can_view_receipts(source_org_id) or private.can_view_receipts(target_org_id));

create policy transfer_receipt_viewers_read on public.transfer_receipt_viewers
  for select to authenticated using (private.is_admin(organization_id));

revoke all on public.transfer_carts, public.transfer_cart_lines, public.transfer_receipts,
  public.transfer_receipt_viewers from public, anon, authenticated;
grant select on public.transfer_carts, public.transfer_cart_lines, public.transfer_receipts,
  public.transfer_receipt_viewers to authenticated;
grant all on public.transfer_carts, public.transfer_cart_lines, public.transfer_receipts,
  public.transfer_receipt_viewers to service_role;

-- ---------------------------------------------------------------------------
-- Cart procedures. Lines are addressed by inventory and item; the caller's
-- draft for that inventory is found (or made) here.
-- ---------------------------------------------------------------------------

create or replace function private.draft_cart(p_org uuid, p_user uuid)
returns public.transfer_carts
language plpgsql security definer set search_path = public
as $$
declare
  v_cart public.transfer_carts;
begin
  insert into public.transfer_carts (organization_id, user_id)
  values (p_org, p_user)
  on conflict (organization_id, user_id) where status = 'draft' do nothing;
  select * into v_cart from public.transfer_carts
  where organization_id = p_org and user_id = p_user and status = 'draft';
  return v_cart;
end
$$;

-- The live item of the inventory that a line may carry.
create or replace function private.cart_item(p_org uuid, p_item uuid)
returns public.items
language plpgsql stable security definer set search_path = public
as $$
declare
  v_item public.items;
begin
  select * into v_item from public.items
  where id = p_item and organization_id = p_org and deleted_at is null;
  if not found then
    raise exception 'not_found';
  end if;
  if private.has_live_variations(p_item) then
    raise exception 'has_variations';
  end if;
  return v_item;
end
$$;

create or replace function public.get_or_create_transfer_cart(p_org_id uuid)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
begin
  if not private.is_member(p_org_id) then
    raise exception 'forbidden';
  end if;
  return to_jsonb(private.draft_cart(p_org_id, v_uid));
end
$$;

-- Adds to the quantity of a line the item already has.
create or replace function public.transfer_cart_add_line(
  p_org_id uuid, p_item_id uuid, p_quantity integer)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
  v_line public.transfer_cart_lines;
begin
  if not private.has_permission(p_org_id, 'transfer') then
    raise exception 'forbidden';
  end if;
  if p_quantity is null or p_quantity < 1 then
    raise exception 'invalid_quantity';
  end if;
  perform private.cart_item(p_org_id, p_item_id);
  insert into public.transfer_cart_lines (cart_id, item_id, quantity)
  values ((private.draft_cart(p_org_id, v_uid)).id, p_item_id, p_quantity)
  on conflict (cart_id, item_id)
    do update set quantity = transfer_cart_lines.quantity + excluded.quantity
  returning * into v_line;
  return to_jsonb(v_line);
end
$$;

-- Sets the line's quantity, creating the line; zero or less removes it.
create or replace function public.transfer_cart_upsert_line(
  p_org_id uuid, p_item_id uuid, p_quantity integer)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
  v_line public.transfer_cart_lines;
begin
  if not private.has_permission(p_org_id, 'transfer') then
    raise exception 'forbidden';
  end if;
  if p_quantity is null then
    raise exception 'invalid_quantity';
  end if;
  if p_quantity < 1 then
    perform public.transfer_cart_remove_line(p_org_id, p_item_id);
    return null;
  end if;
  perform private.cart_item(p_org_id, p_item_id);
  insert into public.transfer_cart_lines (cart_id, item_id, quantity)
  values ((private.draft_cart(p_org_id, v_uid)).id, p_item_id, p_quantity)
  on conflict (cart_id, item_id) do update set quantity = excluded.quantity
  returning * into v_line;
  return to_jsonb(v_line);
end
$$;

-- The folder may belong to any inventory the caller is a member of: the
-- destination is chosen on the screen, and checked again at commit.
create or replace function public.transfer_cart_set_line_folder(
  p_org_id uuid, p_item_id uuid, p_target_folder_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
  v_line public.transfer_cart_lines;
begin
  if not private.has_permission(p_org_id, 'transfer') then
    raise exception 'forbidden';
  end if;
  if p_target_folder_id is not null and not exists (
      select 1 from public.folders f
      where f.id = p_target_folder_id and private.is_member(f.organization_id)) then
    raise exception 'invalid_folder';
  end if;
  update public.transfer_cart_lines l set target_folder_id = p_target_folder_id
  from public.transfer_carts c
  where l.cart_id = c.id and c.organization_id = p_org_id and c.user_id = v_uid
    and c.status = 'draft' and l.item_id = p_item_id
  returning l.* into v_line;
  if not found then
    raise exception 'not_found';
  end if;
  return to_jsonb(v_line);
end
$$;

create or replace function public.transfer_cart_remove_line(p_org_id uuid, p_item_id uuid)
returns void
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
begin
  if not private.is_member(p_org_id) then
    raise exception 'forbidden';
  end if;
  delete from public.transfer_cart_lines l
  using public.transfer_carts c
  where l.cart_id = c.id and c.organization_id = p_org_id and c.user_id = v_uid
    and c.status = 'draft' and l.item_id = p_item_id;
end
$$;

create or replace function public.transfer_cart_clear(p_org_id uuid)
returns void
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
begin
  if not private.is_member(p_org_id) then
    raise exception 'forbidden';
  end if;
  delete from public.transfer_cart_lines l
  using public.transfer_carts c
  where l.cart_id = c.id and c.organization_id = p_org_id and c.user_id = v_uid
    and c.status = 'draft';
end
$$;

-- ---------------------------------------------------------------------------
-- commit_transfer_cart: all or nothing. Any refusal (not enough stock, a
-- folder of another inventory, an item gone) raises and rolls everything back;
-- the message starts with the code and names the item.
-- Each line is combined at the destination with a live item of the same SKU
-- (case-insensitive), else of the same name, else a copy is created in the
-- line's folder. A combined item stays in its own folder.
-- ---------------------------------------------------------------------------
create or replace function public.commit_transfer_cart(
  p_org_id uuid,
  p_job_name text,
  p_target_org_id uuid,
  p_target_folder_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
  v_job text := btrim(coalesce(p_job_name, ''));
  v_cart public.transfer_carts;
  v_line record;
  v_dest public.items;
  v_folder uuid;
  v_sku text;
  v_to_note text;
  v_from_note text;
  v_lines jsonb := '[]'::jsonb;
  v_count integer := 0;
  v_units integer := 0;
  v_receipt uuid;
begin
  if not private.has_permission(p_org_id, 'transfer')
     or p_target_org_id is null or not private.is_member(p_target_org_id) then
    raise exception 'forbidden';
  end if;
  if p_target_org_id = p_org_id then
    raise exception 'same_inventory';
  end if;
  if v_job = '' then
    raise exception 'invalid_job_name';
  end if;

  select * into v_cart from public.transfer_carts
  where organization_id = p_org_id and user_id = v_uid and status = 'draft'
  for update;
  if not found or not exists (select 1 from public.transfer_cart_lines where cart_id = v_cart.id) then
    raise exception 'cart_empty';
  end if;

  -- Lock the source items in one fixed order so two commits never deadlock.
  perform 1 from public.items
  where id in (select item_id from public.transfer_cart_lines where cart_id = v_cart.id)
  order by id
  for update;

  v_to_note := 'Transfer to ' || private.org_name(p_target_org_id) || ': ' || v_job;
  v_from_note := 'Transfer from ' || private.org_name(p_org_id) || ': ' || v_job;

  for v_line in
    select l.quantity as line_qty, l.target_folder_id as line_folder, i.*
    from public.transfer_cart_lines l
    join public.items i on i.id = l.item_id
    where l.cart_id = v_cart.id
    order by l.created_at, l.id
  loop
    if v_line.organization_id <> p_org_id or v_line.deleted_at is not null then
      raise exception 'not_found: %', v_line.name;
    end if;
    if private.has_live_variations(v_line.id) then
      raise exception 'has_variations: %', v_line.name;
    end if;
    if v_line.line_qty > v_line.quantity then
      raise exception 'insufficient_stock: % (% on hand, % requested)',
        v_line.name, v_line.quantity, v_line.line_qty;
    end if;
    v_folder := coalesce(v_line.line_folder, p_target_folder_id);
    if v_folder is not null and not exists (
        select 1 from public.folders f
        where f.id = v_folder and f.organization_id = p_target_org_id) then
      raise exception 'invalid_folder: %', v_line.name;
    end if;

    update public.items set quantity = quantity - v_line.line_qty where id = v_line.id;
    perform private.record_event(p_org_id, v_line.id, v_uid, -v_line.line_qty,
                                 v_line.quantity, v_to_note);

    -- Destination match: same SKU first, then same name; top-level items
    -- before variations, oldest first. Items with variations hold no stock.
    v_sku := lower(nullif(btrim(v_line.sku), ''));
    select d.* into v_dest from public.items d
    where d.organization_id = p_target_org_id and d.deleted_at is null
      and not private.has_live_variations(d.id)
      and ((v_sku is not null and lower(btrim(d.sku)) = v_sku)
           or lower(btrim(d.name)) = lower(btrim(v_line.name)))
    order by (v_sku is not null and lower(btrim(d.sku)) = v_sku) desc,
             (d.parent_item_id is null) desc, d.created_at, d.id
    limit 1
    for update;

    if found then
      update public.items set quantity = quantity + v_line.line_qty where id = v_dest.id;
      perform private.record_event(p_target_org_id, v_dest.id, v_uid, v_line.line_qty,
                                   v_dest.quantity, v_from_note);
    else
      insert into public.items
        (organization_id, folder_id, name, description, sku, tags, price_cents, cost_cents,
         currency, source_of_purchase, image_path, quantity, min_quantity, created_by)
      values
        (p_target_org_id, v_folder, v_line.name, v_line.description, v_line.sku, v_line.tags,
         v_line.price_cents, v_line.cost_cents, v_line.currency, v_line.source_of_purchase,
         v_line.image_path, v_line.line_qty, v_line.min_quantity, v_uid)
      returning * into v_dest;
      perform private.record_event(p_target_org_id, v_dest.id, v_uid, v_line.line_qty, 0,
                                   v_from_note);
    end if;

    v_lines := v_lines || jsonb_build_array(jsonb_build_object(
      'item_id', v_line.id,
      'target_item_id', v_dest.id,
      'name', v_line.name,
      'sku', v_line.sku,
      'quantity', v_line.line_qty,
      'price_cents', v_line.price_cents));
    v_count := v_count + 1;
    v_units := v_units + v_line.line_qty;
  end loop;

  insert into public.transfer_receipts
    (source_org_id, target_org_id, job_name, created_by, line_count, total_units, lines)
  values (p_org_id, p_target_org_id, v_job, v_uid, v_count, v_units, v_lines)
  returning id into v_receipt;

  delete from public.transfer_cart_lines where cart_id = v_cart.id;
  update public.transfer_carts
  set job_name = v_job, target_org_id = p_target_org_id, target_folder_id = p_target_folder_id
  where id = v_cart.id;

  return jsonb_build_object('line_count', v_count, 'total_units', v_units,
                            'receipt_id', v_receipt, 'cart_id', v_cart.id);
end
$$;

-- ---------------------------------------------------------------------------
-- set_transfer_receipt_viewers: replaces the inventory's viewer list.
-- ---------------------------------------------------------------------------
create or replace function public.set_transfer_receipt_viewers(p_org_id uuid, p_user_ids jsonb)
returns void
language plpgsql security definer set search_path = public
as $$
declare
  v_ids uuid[];
begin
  perform private.require_uid();
  if not private.is_admin(p_org_id) then
    raise exception 'forbidden';
  end if;
  if p_user_ids is not null and jsonb_typeof(p_user_ids) <> 'array' then
    raise exception 'invalid_argument';
  end if;
  begin
    select coalesce(array_agg(distinct e::uuid), '{}') into v_ids
    from jsonb_array_elements_text(coalesce(p_user_ids, '[]'::jsonb)) e;
  exception when invalid_text_representation then
    raise exception 'invalid_argument';
  end;
  if exists (select 1 from unnest(v_ids) u(id)
             where not exists (select 1 from public.memberships m
                               where m.organization_id = p_org_id and m.user_id = u.id)) then
    raise exception 'not_member';
  end if;
  delete from public.transfer_receipt_viewers where organization_id = p_org_id;
  insert into public.transfer_receipt_viewers (organization_id, user_id)
  select p_org_id, id from unnest(v_ids) u(id);
end
$$;

revoke all on function
  public.get_or_create_transfer_cart(uuid),
  public.transfer_cart_add_line(uuid, uuid, integer),
  public.transfer_cart_upsert_line(uuid, uuid, integer),
  public.transfer_cart_set_line_folder(uuid, uuid, uuid),
  public.transfer_cart_remove_line(uuid, uuid),
  public.transfer_cart_clear(uuid),
  public.commit_transfer_cart(uuid, text, uuid, uuid),
  public.set_transfer_receipt_viewers(uuid, jsonb)
from public, anon;
grant execute on function
  public.get_or_create_transfer_cart(uuid),
  public.transfer_cart_add_line(uuid, uuid, integer),
  public.transfer_cart_upsert_line(uuid, uuid, integer),
  public.transfer_cart_set_line_folder(uuid, uuid, uuid),
  public.transfer_cart_remove_line(uuid, uuid),
  public.transfer_cart_clear(uuid),
  public.commit_transfer_cart(uuid, text, uuid, uuid),
  public.set_transfer_receipt_viewers(uuid, jsonb)
to authenticated;

-- Policies and column defaults run as the caller and need these few helpers;
-- every other helper is reached only from inside SECURITY DEFINER procedures.
revoke all on all functions in schema private from public, anon, authenticated;
grant execute on function private.is_member(uuid), private.is_admin(uuid),
  private.has_permission(uuid, text), private.default_permissions(),
  private.can_view_receipts(uuid) to authenticated;
grant execute on all functions in schema private to service_role;
