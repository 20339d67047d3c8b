-- Per-user e-mail opt-ins. All off by default; a user without a row gets the
-- defaults. Each user reads and writes only their own row (upsert by user_id).

create table public.notification_preferences (
  user_id uuid primary key references auth.users (id) on delete cascade,
  low_stock_enabled boolean not null default false,
  low_stock_frequency text not null default 'weekly'
    check (low_stock_frequency in ('daily', 'weekly', 'never')),
  job_closed_enabled boolean not null default false,
  transfer_receipt_enabled boolean not null default false,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

create trigger notification_preferences_updated_at before update on public.notification_preferences
  for each row execute function private.set_updated_at();

alter table public.notification_preferences enable row level security;

create policy notification_preferences_own on public.notification_preferences
  for all to authenticated
  using (user_id = auth.uid())
  with check (user_id = auth.uid());

revoke all on public.notification_preferences from public, anon, authenticated;
grant select, insert, update, delete on public.notification_preferences to authenticated;
grant all on public.notification_preferences to service_role;
