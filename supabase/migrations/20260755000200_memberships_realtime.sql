-- A member's own rights change while the application is open: another admin edits the
-- permissions or the role, removes the member, or deletes the inventory (its memberships go
-- with it). The application listens to its user's membership rows to reload its rights, so
-- the table joins the realtime feed. Full old rows let an update or delete be matched by
-- user_id.

alter table public.memberships replica identity full;

do $$
begin
  if exists (select 1 from pg_publication where pubname = 'supabase_realtime')
     and not exists (select 1 from pg_publication_tables
                     where pubname = 'supabase_realtime' and schemaname = 'public'
                       and tablename = 'memberships') then
    alter publication supabase_realtime add table public.memberships;
  end if;
end
$$;
