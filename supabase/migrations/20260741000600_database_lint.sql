-- What the database linter reported on a fresh database, fixed.

-- ---------------------------------------------------------------------------
-- Functions with a search_path the caller could change. Their bodies name every schema, so
-- they need none at all.
-- ---------------------------------------------------------------------------
alter function private.set_updated_at() set search_path = '';
alter function private.require_uid() set search_path = '';
alter function private.normalize_permissions(jsonb) set search_path = '';
alter function private.default_permissions() set search_path = '';
alter function private.folders_check_parent() set search_path = '';
alter function private.storage_object_org(text) set search_path = '';
alter function private.items_guard_client_update() set search_path = '';
alter function private.items_check_refs() set search_path = '';
alter function private.items_check_variation() set search_path = '';
alter function private.token_hash(text) set search_path = '';

-- ---------------------------------------------------------------------------
-- Row rules that asked auth.uid() once per row: as a sub-select it is asked once per statement.
-- ---------------------------------------------------------------------------
drop policy if exists transfer_carts_own on public.transfer_carts;
create policy transfer_carts_own on public.transfer_carts
  for select to authenticated
  using (user_id = (select auth.uid()) and private.is_member(organization_id));

drop policy if exists transfer_cart_lines_own on public.transfer_cart_lines;
create policy transfer_cart_lines_own on public.transfer_cart_lines
  for select to authenticated
  using (exists (select 1 from public.transfer_carts c
                 where c.id = cart_id and c.user_id = (select auth.uid())));

drop policy if exists notification_preferences_own on public.notification_preferences;
create policy notification_preferences_own on public.notification_preferences
  for all to authenticated
  using (user_id = (select auth.uid()))
  with check (user_id = (select auth.uid()));

drop policy if exists jobs_insert on public.jobs;
create policy jobs_insert on public.jobs
  for insert to authenticated
  with check (private.is_member(organization_id) and created_by = (select auth.uid()));

drop policy if exists job_material_lines_insert on public.job_material_lines;
create policy job_material_lines_insert on public.job_material_lines
  for insert to authenticated
  with check (private.is_member(organization_id)
              and exists (select 1 from public.jobs j where j.id = job_id)
              and created_by = (select auth.uid())
              and (item_id is null
                   or exists (select 1 from public.items i
                              where i.id = item_id
                                and i.organization_id = job_material_lines.organization_id)));

-- ---------------------------------------------------------------------------
-- Foreign keys without an index that starts with their columns: deleting the row they point
-- at (a folder, an item, an account, an inventory) read the whole referencing table. Deleting
-- a folder of a large inventory scanned every item.
-- ---------------------------------------------------------------------------
create index if not exists items_folder_idx on public.items (folder_id);
create index if not exists csv_import_runs_org_idx on public.csv_import_runs (organization_id);
create index if not exists invites_accepted_by_idx on public.invites (accepted_by);
create index if not exists invites_invited_by_idx on public.invites (invited_by);
create index if not exists job_material_lines_item_idx on public.job_material_lines (item_id);
create index if not exists organizations_created_by_idx on public.organizations (created_by);
create index if not exists transfer_cart_lines_item_idx on public.transfer_cart_lines (item_id);
create index if not exists transfer_cart_lines_folder_idx
  on public.transfer_cart_lines (target_folder_id);
create index if not exists transfer_carts_folder_idx on public.transfer_carts (target_folder_id);
create index if not exists transfer_carts_target_org_idx on public.transfer_carts (target_org_id);
create index if not exists transfer_carts_user_idx on public.transfer_carts (user_id);
-- The one-draft index covers drafts only; an inventory's deletion reaches every cart of it.
create index if not exists transfer_carts_org_idx on public.transfer_carts (organization_id);
create index if not exists transfer_receipt_viewers_user_idx
  on public.transfer_receipt_viewers (user_id);

-- ---------------------------------------------------------------------------
-- csv_import_runs had row-level security on and no rule, which reads as an oversight. No
-- client reads or writes import runs: import_inventory_rows (SECURITY DEFINER) keeps them to
-- answer a repeated request, and clients have no grant on the table either. The rule says so.
-- ---------------------------------------------------------------------------
drop policy if exists csv_import_runs_procedures_only on public.csv_import_runs;
create policy csv_import_runs_procedures_only on public.csv_import_runs
  for all to authenticated
  using (false)
  with check (false);
comment on policy csv_import_runs_procedures_only on public.csv_import_runs is
  'Import runs are kept and read only by import_inventory_rows; no client access.';
