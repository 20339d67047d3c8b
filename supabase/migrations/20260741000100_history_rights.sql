-- Stock history rows are readable by admins and by staff holding "view_history", the right
-- list_org_quantity_history asks for; the row rule checked membership only, so a member without
-- the right read the whole history from the table.
--
-- The realtime feed checks every event it delivers with this same rule (as the subscriber), so
-- staff without the right no longer receive quantity events either; their catalog still follows
-- the items' own changes.
drop policy if exists quantity_events_read on public.quantity_events;
create policy quantity_events_read on public.quantity_events
  for select to authenticated
  using (private.has_permission(organization_id, 'view_history'));
