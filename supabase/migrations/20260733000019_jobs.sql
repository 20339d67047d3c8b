-- Jobs and their material lines. A job belongs to the inventory that created
-- it but is shared with everyone of that inventory; a material line records
-- stock of one inventory (or a field purchase) spent on a job, possibly a job
-- of another inventory of the same user. Lines are only ever added.

create table public.jobs (
  id uuid primary key default gen_random_uuid(),
  organization_id uuid not null references public.organizations (id) on delete cascade,
  name text not null check (btrim(name) <> ''),
  customer_name text,
  address text,
  notes text,
  scheduled_start date,
  scheduled_end date,
  status text not null default 'open' check (status in ('open', 'closed')),
  created_by uuid default auth.uid(),
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  closed_at timestamptz
);

create index jobs_org_idx on public.jobs (organization_id, updated_at desc);

create trigger jobs_updated_at before update on public.jobs
  for each row execute function private.set_updated_at();

create table public.job_material_lines (
  id uuid primary key default gen_random_uuid(),
  job_id uuid not null references public.jobs (id) on delete cascade,
  -- The inventory the stock came from; for a field purchase the job's own.
  organization_id uuid not null references public.organizations (id) on delete cascade,
  -- Items are soft-deleted, so the link normally stays; it is cleared only
  -- when the item's inventory is deleted outright.
  item_id uuid references public.items (id) on delete set null,
  item_name text not null,
  item_sku text,
  quantity integer not null check (quantity > 0),
  unit_price_cents bigint,
  unit_cost_cents bigint,
  source text not null default 'inventory' check (source in ('inventory', 'adhoc')),
  note text,
  image_path text,
  created_by uuid default auth.uid(),
  created_at timestamptz not null default now()
);

create index job_material_lines_job_idx on public.job_material_lines (job_id, created_at desc);
create index job_material_lines_org_idx on public.job_material_lines (organization_id);

alter table public.jobs enable row level security;
alter table public.job_material_lines enable row level security;

create policy jobs_read on public.jobs
  for select to authenticated using (private.is_member(organization_id));
create policy jobs_insert on public.jobs
  for insert to authenticated
  with check (private.is_member(organization_id) and created_by = auth.uid());
create policy jobs_update on public.jobs
  for update to authenticated
  using (private.is_member(organization_id))
  with check (private.is_member(organization_id));
create policy jobs_delete on public.jobs
  for delete to authenticated using (private.is_admin(organization_id));

-- The jobs subquery is itself filtered to jobs of the caller's inventories.
create policy job_material_lines_read on public.job_material_lines
  for select to authenticated
  using (private.is_member(organization_id)
         or exists (select 1 from public.jobs j where j.id = job_id));
create policy job_material_lines_insert on public.job_material_lines
  for insert to authenticated
  with check (private.is_member(organization_id)
              and exists (select 1 from public.jobs j where j.id = job_id)
              and created_by = auth.uid()
              and (item_id is null
                   or exists (select 1 from public.items i
                              where i.id = item_id
                                and i.organization_id = job_material_lines.organization_id)));

revoke all on public.jobs, public.job_material_lines from public, anon, authenticated;
grant select, insert, update, delete on public.jobs to authenticated;
grant select, insert on public.job_material_lines to authenticated;
grant all on public.jobs, public.job_material_lines to service_role;
