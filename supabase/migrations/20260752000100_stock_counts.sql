-- Stock counts: a folder (with its subfolders) or the whole inventory is counted by scanning
-- or typing, as a draft kept here so that it survives a restart and several devices and
-- members can add to it. Applying a count turns every difference into a correction, in one
-- transaction, once per request id.
--
-- The count's scope is fixed when it starts: the stock-holding items (no live variations) in
-- the folder's subtree, or every one of the inventory. A variation counts as an item of its
-- own, in the folder of its parent. Each line keeps the item's quantity when its counted
-- figure was last set (quantity_at_count), so an apply can tell what changed since.

create table if not exists public.stock_counts (
  id uuid primary key default gen_random_uuid(),
  organization_id uuid not null references public.organizations (id) on delete cascade,
  -- null: the whole inventory. A count of a deleted folder goes with it.
  folder_id uuid references public.folders (id) on delete cascade,
  status text not null default 'open' check (status in ('open', 'applied', 'discarded')),
  created_by uuid not null default auth.uid(),
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  applied_by uuid,
  applied_at timestamptz,
  apply_request_id text unique,
  apply_result jsonb
);

-- One open count per scope: a second device starting the same count joins it.
create unique index if not exists stock_counts_one_open
  on public.stock_counts (organization_id, coalesce(folder_id, '00000000-0000-0000-0000-000000000000'::uuid))
  where status = 'open';
create index if not exists stock_counts_folder_idx on public.stock_counts (folder_id);
-- The one-open index covers open counts only; an inventory's deletion reaches every count.
create index if not exists stock_counts_org_idx on public.stock_counts (organization_id);

drop trigger if exists stock_counts_updated_at on public.stock_counts;
create trigger stock_counts_updated_at before update on public.stock_counts
  for each row execute function private.set_updated_at();

create table if not exists public.stock_count_lines (
  id uuid primary key default gen_random_uuid(),
  count_id uuid not null references public.stock_counts (id) on delete cascade,
  organization_id uuid not null references public.organizations (id) on delete cascade,
  item_id uuid not null references public.items (id) on delete cascade,
  counted integer not null check (counted >= 0),
  quantity_at_count integer not null check (quantity_at_count >= 0),
  counted_by uuid not null default auth.uid(),
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  unique (count_id, item_id)
);

create index if not exists stock_count_lines_item_idx on public.stock_count_lines (item_id);
create index if not exists stock_count_lines_org_idx on public.stock_count_lines (organization_id);

drop trigger if exists stock_count_lines_updated_at on public.stock_count_lines;
create trigger stock_count_lines_updated_at before update on public.stock_count_lines
  for each row execute function private.set_updated_at();

-- Members who may adjust stock read the counts; every write goes through the procedures.
alter table public.stock_counts enable row level security;
alter table public.stock_count_lines enable row level security;

drop policy if exists stock_counts_read on public.stock_counts;
create policy stock_counts_read on public.stock_counts
  for select to authenticated using (private.has_permission(organization_id, 'adjust_quantity'));
drop policy if exists stock_count_lines_read on public.stock_count_lines;
create policy stock_count_lines_read on public.stock_count_lines
  for select to authenticated using (private.has_permission(organization_id, 'adjust_quantity'));

revoke all on public.stock_counts, public.stock_count_lines from public, anon, authenticated;
grant select on public.stock_counts, public.stock_count_lines to authenticated;
grant all on public.stock_counts, public.stock_count_lines to service_role;

-- ---------------------------------------------------------------------------
-- Helpers
-- ---------------------------------------------------------------------------

-- The items a count covers: live, holding stock themselves, in the folder's subtree (a
-- variation by its parent's folder) or anywhere in the inventory.
create or replace function private.stock_count_scope(p_org uuid, p_folder uuid)
returns setof public.items
language sql stable security definer set search_path = public
as $$
  with recursive tree(id) as (
    select p_folder where p_folder is not null
    union
    select f.id from public.folders f join tree on f.parent_folder_id = tree.id
  )
  select i.* from public.items i
  left join public.items p on p.id = i.parent_item_id
  where i.organization_id = p_org
    and i.deleted_at is null
    and (i.parent_item_id is null or (p.id is not null and p.deleted_at is null))
    and not private.has_live_variations(i.id)
    and (p_folder is null
         or (case when i.parent_item_id is null then i.folder_id else p.folder_id end)
            in (select id from tree))
$$;

-- The open count, locked, that the caller may write to.
create or replace function private.open_stock_count(p_count uuid)
returns public.stock_counts
language plpgsql security definer set search_path = public
as $$
declare
  v_count public.stock_counts;
begin
  select * into v_count from public.stock_counts where id = p_count for update;
  if not found or not private.is_member(v_count.organization_id) then
    raise exception 'count_not_found';
  end if;
  if not private.has_permission(v_count.organization_id, 'adjust_quantity') then
    raise exception 'forbidden';
  end if;
  if v_count.status = 'applied' then
    raise exception 'count_applied';
  end if;
  if v_count.status <> 'open' then
    raise exception 'count_not_found';
  end if;
  return v_count;
end
$$;

create or replace function private.stock_count_json(p_count public.stock_counts)
returns jsonb
language sql stable security definer set search_path = public
as $$
  select to_jsonb(p_count) - 'apply_result' || jsonb_build_object(
    'folder_name', (select f.name from public.folders f where f.id = p_count.folder_id),
    'applied_by_name', private.display_name(p_count.applied_by),
    'created_by_name', private.display_name(p_count.created_by))
$$;

-- ---------------------------------------------------------------------------
-- start_stock_count: the open count of the scope, made when there is none.
-- ---------------------------------------------------------------------------
create or replace function public.start_stock_count(p_org_id uuid, p_folder_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
  v_count public.stock_counts;
begin
  if p_org_id is null or not private.is_member(p_org_id)
     or not private.has_permission(p_org_id, 'adjust_quantity') then
    raise exception 'forbidden';
  end if;
  if p_folder_id is not null and not exists (
      select 1 from public.folders f where f.id = p_folder_id and f.organization_id = p_org_id) then
    raise exception 'invalid_folder';
  end if;
  insert into public.stock_counts (organization_id, folder_id, created_by)
  values (p_org_id, p_folder_id, v_uid)
  on conflict (organization_id, coalesce(folder_id, '00000000-0000-0000-0000-000000000000'::uuid))
    where status = 'open' do nothing;
  select * into v_count from public.stock_counts
  where organization_id = p_org_id and folder_id is not distinct from p_folder_id and status = 'open';
  return private.stock_count_json(v_count);
end
$$;

-- ---------------------------------------------------------------------------
-- record_stock_count (by item) and scan_stock_count (by code): p_mode 'add' adds p_quantity
-- (1 or more) to the item's counted figure, 'set' replaces it (0 or more) and takes the
-- item's quantity afresh. The figure must fit the stock column. Both answer the line with the
-- item's name and SKU, not its stock: the count is blind until its review.
-- ---------------------------------------------------------------------------
create or replace function private.stock_count_put(
  p_count public.stock_counts, p_item public.items, p_quantity bigint, p_mode text, p_uid uuid)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_line public.stock_count_lines;
  v_parent text;
begin
  if private.has_live_variations(p_item.id) then
    raise exception 'count_variations: %', p_item.name;
  end if;
  if not exists (select 1 from private.stock_count_scope(p_count.organization_id, p_count.folder_id) s
                 where s.id = p_item.id) then
    raise exception 'not_in_count: %', p_item.name;
  end if;

  select * into v_line from public.stock_count_lines
  where count_id = p_count.id and item_id = p_item.id;
  if found then
    if p_mode = 'add' and v_line.counted::bigint + p_quantity > 2147483647 then
      raise exception 'invalid_quantity';
    end if;
    update public.stock_count_lines
    set counted = case when p_mode = 'add' then counted + p_quantity::integer else p_quantity::integer end,
        quantity_at_count = case when p_mode = 'set' then p_item.quantity else quantity_at_count end,
        counted_by = p_uid
    where id = v_line.id
    returning * into v_line;
  else
    insert into public.stock_count_lines
      (count_id, organization_id, item_id, counted, quantity_at_count, counted_by)
    values (p_count.id, p_count.organization_id, p_item.id, p_quantity::integer, p_item.quantity, p_uid)
    returning * into v_line;
  end if;
  update public.stock_counts set updated_at = now() where id = p_count.id;

  select p.name into v_parent from public.items p where p.id = p_item.parent_item_id;
  return jsonb_build_object(
    'id', v_line.id, 'count_id', v_line.count_id, 'item_id', v_line.item_id,
    'counted', v_line.counted, 'updated_at', v_line.updated_at,
    'name', p_item.name, 'sku', p_item.sku, 'parent_name', v_parent);
end
$$;

create or replace function private.check_count_quantity(p_quantity bigint, p_mode text)
returns void
language plpgsql immutable set search_path = ''
as $$
begin
  if p_mode is null or p_mode not in ('add', 'set') then
    raise exception 'invalid_argument';
  end if;
  if p_quantity is null or p_quantity > 2147483647
     or (p_mode = 'add' and p_quantity < 1) or (p_mode = 'set' and p_quantity < 0) then
    raise exception 'invalid_quantity';
  end if;
end
$$;

create or replace function public.record_stock_count(
  p_count_id uuid, p_item_id uuid, p_quantity bigint, p_mode text default 'add')
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
  v_count public.stock_counts;
  v_item public.items;
begin
  perform private.check_count_quantity(p_quantity, p_mode);
  -- Lines of one count are written one after the other: the count row is the lock.
  v_count := private.open_stock_count(p_count_id);
  select * into v_item from public.items
  where id = p_item_id and organization_id = v_count.organization_id;
  if not found then
    raise exception 'not_found';
  end if;
  if v_item.deleted_at is not null then
    raise exception 'item_deleted: %', v_item.name;
  end if;
  return private.stock_count_put(v_count, v_item, p_quantity, p_mode, v_uid);
end
$$;

-- The code is an item's SKU (trimmed, any case), else its exact name; an item of the count's
-- scope first, then one holding stock, then the oldest. A code only a deleted item has says so.
create or replace function public.scan_stock_count(
  p_count_id uuid, p_code text, p_quantity bigint default 1, p_mode text default 'add')
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
  v_code text := lower(btrim(coalesce(p_code, '')));
  v_count public.stock_counts;
  v_item public.items;
  v_gone text;
begin
  if v_code = '' or length(v_code) > 200 then
    raise exception 'invalid_code';
  end if;
  perform private.check_count_quantity(p_quantity, p_mode);
  v_count := private.open_stock_count(p_count_id);

  select i.* into v_item from public.items i
  where i.organization_id = v_count.organization_id and i.deleted_at is null
    and (lower(btrim(i.sku)) = v_code or lower(btrim(i.name)) = v_code)
  order by (lower(btrim(i.sku)) is not distinct from v_code) desc,
           exists (select 1 from private.stock_count_scope(v_count.organization_id, v_count.folder_id) s
                   where s.id = i.id) desc,
           not private.has_live_variations(i.id) desc,
           i.created_at, i.id
  limit 1;
  if not found then
    select i.name into v_gone from public.items i
    where i.organization_id = v_count.organization_id and i.deleted_at is not null
      and (lower(btrim(i.sku)) = v_code or lower(btrim(i.name)) = v_code)
    order by i.deleted_at desc
    limit 1;
    if v_gone is not null then
      raise exception 'item_deleted: %', v_gone;
    end if;
    raise exception 'unknown_code';
  end if;
  return private.stock_count_put(v_count, v_item, p_quantity, p_mode, v_uid);
end
$$;

-- remove_stock_count_line: the item is no longer counted (a line scanned by mistake).
create or replace function public.remove_stock_count_line(p_count_id uuid, p_item_id uuid)
returns void
language plpgsql security definer set search_path = public
as $$
declare
  v_count public.stock_counts;
begin
  perform private.require_uid();
  v_count := private.open_stock_count(p_count_id);
  delete from public.stock_count_lines where count_id = v_count.id and item_id = p_item_id;
  update public.stock_counts set updated_at = now() where id = v_count.id;
end
$$;

-- discard_stock_count: the draft goes; nothing was applied.
create or replace function public.discard_stock_count(p_count_id uuid)
returns void
language plpgsql security definer set search_path = public
as $$
declare
  v_count public.stock_counts;
begin
  perform private.require_uid();
  v_count := private.open_stock_count(p_count_id);
  delete from public.stock_count_lines where count_id = v_count.id;
  update public.stock_counts set status = 'discarded' where id = v_count.id;
end
$$;

-- ---------------------------------------------------------------------------
-- stock_count_review: the count with every counted line and every item of the scope not
-- counted, each with its current quantity and cost. A line whose item left the scope
-- (deleted, moved away, given variations) is marked gone; one whose quantity moved since it
-- was counted is marked changed. An applied count answers with what its apply did.
-- ---------------------------------------------------------------------------
create or replace function public.stock_count_review(p_count_id uuid)
returns jsonb
language plpgsql stable security definer set search_path = public
as $$
declare
  v_count public.stock_counts;
begin
  perform private.require_uid();
  select * into v_count from public.stock_counts where id = p_count_id;
  if not found or not private.has_permission(v_count.organization_id, 'adjust_quantity')
     or v_count.status = 'discarded' then
    raise exception 'count_not_found';
  end if;
  return jsonb_build_object(
    'count', private.stock_count_json(v_count),
    'applied', v_count.apply_result,
    'lines', coalesce((
      select jsonb_agg(jsonb_build_object(
               'item_id', l.item_id, 'counted', l.counted,
               'quantity_at_count', l.quantity_at_count,
               'updated_at', l.updated_at,
               'counted_by_name', private.display_name(l.counted_by),
               'name', i.name, 'sku', i.sku, 'parent_name', p.name,
               'expected', i.quantity, 'cost_cents', i.cost_cents, 'currency', i.currency,
               'gone', s.id is null,
               'changed', s.id is not null and i.quantity <> l.quantity_at_count)
             order by lower(coalesce(p.name, i.name)), lower(i.name), i.id)
      from public.stock_count_lines l
      join public.items i on i.id = l.item_id
      left join public.items p on p.id = i.parent_item_id
      left join private.stock_count_scope(v_count.organization_id, v_count.folder_id) s on s.id = l.item_id
      where l.count_id = v_count.id), '[]'::jsonb),
    'uncounted', case when v_count.status <> 'open' then '[]'::jsonb else coalesce((
      select jsonb_agg(jsonb_build_object(
               'item_id', s.id, 'name', s.name, 'sku', s.sku, 'parent_name', p.name,
               'expected', s.quantity, 'cost_cents', s.cost_cents, 'currency', s.currency)
             order by lower(coalesce(p.name, s.name)), lower(s.name), s.id)
      from private.stock_count_scope(v_count.organization_id, v_count.folder_id) s
      left join public.items p on p.id = s.parent_item_id
      where not exists (select 1 from public.stock_count_lines l
                        where l.count_id = v_count.id and l.item_id = s.id)), '[]'::jsonb) end);
end
$$;

-- ---------------------------------------------------------------------------
-- apply_stock_count: every counted line whose figure differs from the stock becomes a
-- correction (a quantity event with the note "count"); with p_uncounted 'zero', every item of
-- the scope left uncounted is corrected to 0 as well ('leave' leaves them alone). All of it
-- in this one transaction or none.
--
-- Lines changed since they were counted, or whose item left the scope, refuse the whole
-- apply ('count_changed: names') unless p_confirm_changed; confirmed, changed lines are
-- applied as counted and gone ones are skipped. A request id seen before answers with the
-- first apply's result and applies nothing; a count already applied by another request
-- refuses ('count_applied').
--
-- Locks as adjust_item_quantity does, in one fixed order: the count row, then every item
-- touched by id, so two applies (or an apply and single adjustments) queue instead of
-- deadlocking, and each sees the other's result.
-- ---------------------------------------------------------------------------
create or replace function public.apply_stock_count(
  p_count_id uuid,
  p_request_id text,
  p_uncounted text default 'leave',
  p_confirm_changed boolean default false)
returns jsonb
language plpgsql security definer set search_path = public
as $$
declare
  v_uid uuid := private.require_uid();
  v_request text := nullif(btrim(p_request_id), '');
  v_count public.stock_counts;
  v_prior public.stock_counts;
  r record;
  v_changed text[] := '{}';
  v_skipped jsonb := '[]'::jsonb;
  v_lines jsonb := '[]'::jsonb;
  v_corrections integer := 0;
  v_added bigint := 0;
  v_removed bigint := 0;
  v_value numeric := 0;
  v_result jsonb;
begin
  if v_request is null then
    raise exception 'request_id_required';
  end if;
  if length(v_request) > 200 then
    raise exception 'invalid_argument';
  end if;
  if p_uncounted is null or p_uncounted not in ('leave', 'zero') then
    raise exception 'invalid_argument';
  end if;

  select * into v_count from public.stock_counts where id = p_count_id for update;
  if not found or not private.is_member(v_count.organization_id) then
    raise exception 'count_not_found';
  end if;
  if not private.has_permission(v_count.organization_id, 'adjust_quantity') then
    raise exception 'forbidden';
  end if;

  -- A repeat of this request (also one that waited for the lock behind its twin).
  select * into v_prior from public.stock_counts where apply_request_id = v_request;
  if found then
    if v_prior.id <> v_count.id or v_prior.applied_by <> v_uid then
      raise exception 'duplicate_request';
    end if;
    return v_prior.apply_result || jsonb_build_object('replayed', true);
  end if;
  if v_count.status = 'applied' then
    raise exception 'count_applied';
  end if;
  if v_count.status <> 'open' then
    raise exception 'count_not_found';
  end if;
  if not exists (select 1 from public.stock_count_lines l where l.count_id = v_count.id) then
    raise exception 'count_empty';
  end if;

  -- Every item the apply may touch, locked by id.
  perform 1 from public.items i
  where i.id in (select l.item_id from public.stock_count_lines l where l.count_id = v_count.id)
     or (p_uncounted = 'zero'
         and i.id in (select s.id from private.stock_count_scope(v_count.organization_id, v_count.folder_id) s))
  order by i.id
  for update;

  -- What changed since it was counted, read under the locks.
  for r in
    select l.item_id, l.counted, l.quantity_at_count, i.name, i.quantity,
           (s.id is null) as gone
    from public.stock_count_lines l
    join public.items i on i.id = l.item_id
    left join private.stock_count_scope(v_count.organization_id, v_count.folder_id) s on s.id = l.item_id
    where l.count_id = v_count.id
    order by lower(i.name), i.id
  loop
    if r.gone or r.quantity <> r.quantity_at_count then
      v_changed := v_changed || r.name;
    end if;
  end loop;
  if cardinality(v_changed) > 0 and not coalesce(p_confirm_changed, false) then
    raise exception 'count_changed: %', array_to_string(v_changed[1:5], ', ')
      || case when cardinality(v_changed) > 5
              then ' and ' || (cardinality(v_changed) - 5) || ' more' else '' end;
  end if;

  for r in
    with scope as (
      select s.id from private.stock_count_scope(v_count.organization_id, v_count.folder_id) s
    ), touched as (
      select l.item_id as id from public.stock_count_lines l where l.count_id = v_count.id
      union
      select scope.id from scope where p_uncounted = 'zero'
    )
    select i.id, i.name, i.sku, p.name as parent_name, i.quantity as before,
           coalesce(l.counted, 0) as after, i.cost_cents, i.currency,
           (l.item_id is null) as uncounted, (scope.id is null) as gone
    from touched
    join public.items i on i.id = touched.id
    left join public.items p on p.id = i.parent_item_id
    left join public.stock_count_lines l on l.count_id = v_count.id and l.item_id = i.id
    left join scope on scope.id = i.id
    order by lower(coalesce(p.name, i.name)), lower(i.name), i.id
  loop
    if r.gone then
      v_skipped := v_skipped || jsonb_build_array(jsonb_build_object(
        'item_id', r.id, 'name', r.name, 'sku', r.sku, 'parent_name', r.parent_name));
      continue;
    end if;
    if r.after = r.before then
      continue;
    end if;
    update public.items set quantity = r.after where id = r.id;
    perform private.record_event(v_count.organization_id, r.id, v_uid, r.after - r.before,
                                 r.before, 'count');
    v_corrections := v_corrections + 1;
    if r.after > r.before then
      v_added := v_added + (r.after - r.before);
    else
      v_removed := v_removed + (r.before - r.after);
    end if;
    v_value := v_value + (r.after - r.before)::numeric * coalesce(r.cost_cents, 0);
    v_lines := v_lines || jsonb_build_array(jsonb_build_object(
      'item_id', r.id, 'name', r.name, 'sku', r.sku, 'parent_name', r.parent_name,
      'expected', r.before, 'counted', r.after, 'cost_cents', r.cost_cents,
      'currency', r.currency, 'uncounted', r.uncounted));
  end loop;

  v_result := jsonb_build_object(
    'count_id', v_count.id, 'corrections', v_corrections,
    'units_added', v_added, 'units_removed', v_removed, 'value_cents', v_value,
    'uncounted', p_uncounted, 'lines', v_lines, 'skipped', v_skipped,
    'applied_at', now(), 'replayed', false);
  update public.stock_counts
  set status = 'applied', applied_by = v_uid, applied_at = now(),
      apply_request_id = v_request, apply_result = v_result
  where id = v_count.id;
  return v_result;
end
$$;

revoke all on function
  public.start_stock_count(uuid, uuid),
  public.record_stock_count(uuid, uuid, bigint, text),
  public.scan_stock_count(uuid, text, bigint, text),
  public.remove_stock_count_line(uuid, uuid),
  public.discard_stock_count(uuid),
  public.stock_count_review(uuid),
  public.apply_stock_count(uuid, text, text, boolean)
from public, anon;
grant execute on function
  public.start_stock_count(uuid, uuid),
  public.record_stock_count(uuid, uuid, bigint, text),
  public.scan_stock_count(uuid, text, bigint, text),
  public.remove_stock_count_line(uuid, uuid),
  public.discard_stock_count(uuid),
  public.stock_count_review(uuid),
  public.apply_stock_count(uuid, text, text, boolean)
to authenticated;

revoke all on function private.stock_count_scope(uuid, uuid), private.open_stock_count(uuid),
  private.stock_count_json(public.stock_counts),
  private.stock_count_put(public.stock_counts, public.items, bigint, text, uuid),
  private.check_count_quantity(bigint, text) from public, anon, authenticated;
grant execute on function private.stock_count_scope(uuid, uuid), private.open_stock_count(uuid),
  private.stock_count_json(public.stock_counts),
  private.stock_count_put(public.stock_counts, public.items, bigint, text, uuid),
  private.check_count_quantity(bigint, text) to service_role;

-- ---------------------------------------------------------------------------
-- Realtime: devices counting together follow each other's lines and the count's status.
-- ---------------------------------------------------------------------------
alter table public.stock_counts replica identity full;
alter table public.stock_count_lines replica identity full;

do $$
declare
  t text;
begin
  if exists (select 1 from pg_publication where pubname = 'supabase_realtime') then
    foreach t in array array['stock_counts', 'stock_count_lines'] loop
      if not exists (select 1 from pg_publication_tables
                     where pubname = 'supabase_realtime' and schemaname = 'public'
                       and tablename = t) then
        execute format('alter publication supabase_realtime add table public.%I', t);
      end if;
    end loop;
  end if;
end
$$;
