-- A field-purchase line typed wrong (a price, a quantity) can be taken off its job again.
--
-- remove_job_material_line(p_line_id) deletes one field-purchase line of an open job, for a
-- member of the job's inventory who may change stock quantities (the right that records
-- materials from stock). Lines from stock removals and transfers stay: their stock side is
-- undone through the history, which takes the line back with it.
--
-- Refusals: "material_line_not_found" (gone, or not visible to the caller); "forbidden" with
-- the detail "adjust_quantity"; "job_closed_materials: <job name>"; "stock_material_line:
-- <item name>".
--
-- A closed job's lines are read-only for any direct delete too (the service role included);
-- only cascades (a job or an inventory deleted outright) still remove them.

create or replace function public.remove_job_material_line(p_line_id uuid)
returns void
language plpgsql security definer set search_path = ''
as $$
declare
  v_uid uuid := private.require_uid();
  v_line public.job_material_lines;
  v_job public.jobs;
begin
  select * into v_line from public.job_material_lines where id = p_line_id;
  if not found then
    raise exception 'material_line_not_found';
  end if;
  -- The job under a share lock, as an insert takes it: closing it waits for this delete.
  select * into v_job from public.jobs where id = v_line.job_id for share;
  if not found
     or not (private.is_member(v_job.organization_id) or private.is_member(v_line.organization_id)) then
    raise exception 'material_line_not_found';
  end if;
  if not private.has_permission(v_job.organization_id, 'adjust_quantity') then
    raise exception 'forbidden' using detail = 'adjust_quantity';
  end if;
  if v_job.status <> 'open' then
    raise exception 'job_closed_materials: %', v_job.name;
  end if;
  if v_line.source <> 'adhoc' or v_line.quantity_event_id is not null
     or v_line.transfer_receipt_id is not null then
    raise exception 'stock_material_line: %', v_line.item_name;
  end if;
  delete from public.job_material_lines where id = v_line.id;
end
$$;

revoke all on function public.remove_job_material_line(uuid) from public, anon;
grant execute on function public.remove_job_material_line(uuid) to authenticated;

-- A statement deleting lines runs this at depth 1; a cascade from a deleted job or inventory
-- runs it from the foreign key's own trigger, deeper, and is let through.
create or replace function private.job_material_lines_keep_closed() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
  v_name text;
begin
  if pg_trigger_depth() > 1 then
    return old;
  end if;
  select j.name into v_name from public.jobs j
  where j.id = old.job_id and j.status <> 'open';
  if found then
    raise exception 'job_closed_materials: %', v_name;
  end if;
  return old;
end
$$;

drop trigger if exists job_material_lines_keep_closed on public.job_material_lines;
create trigger job_material_lines_keep_closed
  before delete on public.job_material_lines
  for each row execute function private.job_material_lines_keep_closed();

revoke all on function private.job_material_lines_keep_closed() from public, anon, authenticated;
grant execute on function private.job_material_lines_keep_closed() to service_role;
