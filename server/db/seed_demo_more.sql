-- The rest of the demo, after seed_demo.sql: more folders (three levels deep) and items in
-- "Main Workshop" and "Service Van", a second person (Alex) who joins "Main Workshop" by invite
-- and owns "North Warehouse", where the demo user is staff with some permissions, a pending
-- invite, a week of stock history by both, two jobs with materials and two committed transfers.
-- Every row is written as one of the two users (request.jwt.claims + role authenticated) through
-- the procedures and row-level security the application uses; the only exception is the last
-- statement, which backdates the week's quantity events as the database owner.
-- One transaction: after a failure nothing of it stays, and a run that finds "North Warehouse"
-- does nothing. Pictures and the field purchase with its receipt photo come afterwards over
-- HTTP (scripts/demo-seed.sh).
-- psql variables: uid, email (the demo user), uid2, email2 (the second user).
\set ON_ERROR_STOP on

select exists (select 1 from public.organizations o
               where o.name = 'North Warehouse' and o.created_by = :'uid2') as seeded \gset
\if :seeded
\quit
\endif

begin;

-- Session-local helpers (pg_temp: gone when psql disconnects). They run as the caller, so
-- row-level security and the procedures' own checks apply to every call.

create function pg_temp.act(p_user uuid) returns void
language plpgsql as $$
begin
  perform set_config('request.jwt.claims',
    json_build_object('sub', p_user, 'role', 'authenticated', 'aud', 'authenticated')::text, true);
end
$$;

create function pg_temp.org(p_name text) returns uuid
language plpgsql stable as $$
declare
  v uuid;
begin
  select o.id into v from public.organizations o
  where o.name = p_name
    and exists (select 1 from public.memberships m where m.organization_id = o.id and m.user_id = auth.uid())
  order by o.created_at limit 1;
  if v is null then
    raise exception 'seed: no inventory %', p_name;
  end if;
  return v;
end
$$;

-- A folder by its path of names from the root, "Electrical/Cable & Wire".
create function pg_temp.folder(p_org uuid, p_path text) returns uuid
language plpgsql stable as $$
declare
  v uuid;
  n text;
begin
  if p_path is null then
    return null;
  end if;
  foreach n in array string_to_array(p_path, '/') loop
    select f.id into strict v from public.folders f
    where f.organization_id = p_org and f.name = n and f.parent_folder_id is not distinct from v;
  end loop;
  return v;
end
$$;

create function pg_temp.new_folder(p_org uuid, p_parent text, p_name text, p_sort integer) returns uuid
language plpgsql as $$
declare
  v uuid;
begin
  insert into public.folders (organization_id, parent_folder_id, name, sort_order)
  values (p_org, pg_temp.folder(p_org, p_parent), p_name, p_sort)
  returning id into v;
  return v;
end
$$;

create function pg_temp.item(p_org uuid, p_sku text) returns uuid
language plpgsql stable as $$
declare
  v uuid;
begin
  select i.id into strict v from public.items i
  where i.organization_id = p_org and i.sku = p_sku and i.deleted_at is null;
  return v;
end
$$;

-- A day of the past week at a time of day.
create function pg_temp.ago(p_days integer, p_at time) returns timestamptz
language sql stable as $$
  select date_trunc('day', now()) - make_interval(days => p_days) + (p_at - time '00:00')
$$;

-- Adjusts stock as the app does (a fresh request id); with p_at the event is remembered for
-- the backdating at the end.
create function pg_temp.adjust(p_item uuid, p_delta integer, p_note text, p_at timestamptz default null)
returns jsonb
language plpgsql as $$
declare
  v jsonb;
begin
  v := public.adjust_item_quantity(p_item, p_delta, gen_random_uuid()::text, p_note);
  if p_at is not null then
    perform set_config('corvane.seed_backdate',
      (coalesce(nullif(current_setting('corvane.seed_backdate', true), ''), '{}')::jsonb
       || jsonb_build_object(v ->> 'id', p_at))::text, true);
  end if;
  return v;
end
$$;

-- The week of stock history: (days ago, time, who, inventory, SKU, change, note).
create function pg_temp.history()
returns table (days integer, at_time time, who text, org text, sku text, delta integer, note text)
language sql immutable as $$
  select * from (values
    (7, '07:45'::time, 'demo', 'Main Workshop', 'FAS-DK-8-25', -120, 'Deck job: Miller backyard'),
    (7, '09:10', 'alex', 'Main Workshop', 'FAS-NUT-M6', -40, 'Bench stock top-up'),
    (7, '11:30', 'demo', 'Main Workshop', 'ELC-NM122-50', -1, 'Used on a job'),
    (7, '14:05', 'alex', 'North Warehouse', 'NW-DRY-48', -12, 'Picked for Oak St site'),
    (7, '15:20', 'demo', 'Service Van', 'VAN-SIL-CLR', -1, 'Used on a job'),
    (6, '08:15', 'alex', 'Main Workshop', 'PWR-BAT5', -1, 'Battery failed, recycled'),
    (6, '08:40', 'demo', 'Main Workshop', 'PLB-CU-EL12', -10, 'Used on a job'),
    (6, '10:00', 'alex', 'North Warehouse', 'NW-2X4-8', -40, 'Picked for Oak St site'),
    (6, '13:30', 'demo', 'Main Workshop', 'PNT-MASK24', -4, 'Used on a job'),
    (6, '16:10', 'alex', 'Main Workshop', 'TOOL-GLV-L', -2, 'Issued to new hire'),
    (5, '07:30', 'demo', 'Main Workshop', 'ELC-OUT15', 24, 'Delivery'),
    (5, '09:45', 'alex', 'Main Workshop', 'FAS-M8-40', -20, 'Used on a job'),
    (5, '11:00', 'alex', 'North Warehouse', 'NW-CONC80', -16, 'Picked for Oak St site'),
    (5, '13:15', 'demo', 'North Warehouse', 'NW-ADH-10', -6, 'Picked for Bathroom remodel'),
    (5, '15:50', 'demo', 'Service Van', 'VAN-WAGO-3', -5, 'Used on a job'),
    (4, '08:05', 'alex', 'Main Workshop', 'PLB-PVC-EL34', 30, 'Delivery'),
    (4, '09:30', 'demo', 'Main Workshop', 'ELC-GFCI20', -2, 'Used on a job'),
    (4, '10:45', 'alex', 'Main Workshop', 'TOOL-UK', -1, 'Count corrected'),
    (4, '14:00', 'alex', 'North Warehouse', 'NW-PLY34', 10, 'Delivery'),
    (4, '16:20', 'demo', 'Main Workshop', 'FAS-WSH-M6', -30, 'Used on a job'),
    (3, '08:30', 'demo', 'Main Workshop', 'PNT-ROL9', -2, 'Used on a job'),
    (3, '09:00', 'alex', 'North Warehouse', 'NW-INS-R13', -4, 'Picked for Oak St site'),
    (3, '11:40', 'alex', 'Main Workshop', 'PLB-CU-TEE12', -6, 'Used on a job'),
    (3, '13:10', 'demo', 'Main Workshop', 'PWR-DBS29', -1, 'Bits worn out'),
    (3, '15:30', 'demo', 'Service Van', 'VAN-FOAM', -1, 'Used on a job'),
    (2, '07:50', 'alex', 'Main Workshop', 'FAS-LAG-38-4', -12, 'Used on a job'),
    (2, '09:20', 'demo', 'Main Workshop', 'ELC-CAT6', -1, 'Used on a job'),
    (2, '10:30', 'alex', 'North Warehouse', 'NW-JC5', -3, 'Picked for Oak St site'),
    (2, '12:45', 'demo', 'Main Workshop', 'TOOL-GLV-M', 6, 'Delivery'),
    (2, '14:15', 'alex', 'Main Workshop', 'ELC-TAPE', -6, 'Bench stock top-up'),
    (2, '16:00', 'demo', 'North Warehouse', 'NW-HARDHAT', -1, 'Issued to visitor'),
    (1, '08:00', 'demo', 'Main Workshop', 'FAS-SS-M5-20', -25, 'Used on a job'),
    (1, '09:15', 'alex', 'Main Workshop', 'PLB-PTFE', -5, 'Used on a job'),
    (1, '10:40', 'alex', 'North Warehouse', 'NW-RNAIL', -1, 'Picked for roof repair'),
    (1, '11:55', 'demo', 'Main Workshop', 'ELC-SW1P', -10, 'Used on a job'),
    (1, '13:30', 'alex', 'Main Workshop', 'FAS-DK-8-25', -80, 'Used on a job'),
    (1, '15:10', 'demo', 'Service Van', 'VAN-ZTM', -2, 'Used on a job'),
    (1, '16:30', 'alex', 'Main Workshop', 'PWR-DRL18', -1, 'Sent for repair')
  ) as h(days, at_time, who, org, sku, delta, note)
$$;

-- Counted eight days ago: the opening count is what the week's history leaves at `p_qty`.
create function pg_temp.opening_count(p_org_name text, p_item uuid, p_sku text, p_qty integer, p_seq integer)
returns void
language plpgsql as $$
declare
  v_opening integer;
begin
  v_opening := p_qty - coalesce((select sum(h.delta) from pg_temp.history() h
                                 where h.org = p_org_name and h.sku = p_sku), 0);
  if v_opening > 0 then
    perform pg_temp.adjust(p_item, v_opening, 'Initial count',
                           pg_temp.ago(8, '07:00') + make_interval(mins => p_seq));
  end if;
end
$$;

-- Catalog rows: (folder path, name, SKU, minimum, quantity after the week, price, cost, tags,
-- description, variations as [{"v": name, "sku", "qty", "min"}]).
create function pg_temp.add_catalog(p_org_name text, p_rows jsonb) returns void
language plpgsql as $$
declare
  v_org uuid := pg_temp.org(p_org_name);
  r jsonb;
  v jsonb;
  v_item uuid;
  v_var uuid;
  v_seq integer := 0;
begin
  for r in select * from jsonb_array_elements(p_rows) loop
    insert into public.items (organization_id, folder_id, name, sku, min_quantity, price_cents, cost_cents,
                              tags, description)
    values (v_org, pg_temp.folder(v_org, r ->> 'folder'), r ->> 'name', r ->> 'sku',
            case when r ? 'variations' then 0 else (r ->> 'min')::integer end,
            (r ->> 'price')::bigint, (r ->> 'cost')::bigint,
            coalesce(r -> 'tags', '[]'::jsonb), r ->> 'description')
    returning id into v_item;
    if r ? 'variations' then
      for v in select * from jsonb_array_elements(r -> 'variations') loop
        insert into public.items (organization_id, folder_id, parent_item_id, name, sku, min_quantity,
                                  price_cents, cost_cents, tags)
        values (v_org, pg_temp.folder(v_org, r ->> 'folder'), v_item, (r ->> 'name') || ' - ' || (v ->> 'v'),
                v ->> 'sku', (v ->> 'min')::integer, (r ->> 'price')::bigint, (r ->> 'cost')::bigint,
                coalesce(r -> 'tags', '[]'::jsonb))
        returning id into v_var;
        v_seq := v_seq + 1;
        perform pg_temp.opening_count(p_org_name, v_var, v ->> 'sku', (v ->> 'qty')::integer, v_seq);
      end loop;
    else
      v_seq := v_seq + 1;
      perform pg_temp.opening_count(p_org_name, v_item, r ->> 'sku', (r ->> 'qty')::integer, v_seq);
    end if;
  end loop;
end
$$;

-- Stock used on a job, as the stock sheet records it: the removal, then a material line with
-- the units removed and the item's price and cost.
create function pg_temp.use_on_job(p_org uuid, p_sku text, p_job uuid, p_qty integer, p_note text)
returns void
language plpgsql as $$
declare
  v_item public.items;
  v_event jsonb;
begin
  select * into strict v_item from public.items where id = pg_temp.item(p_org, p_sku);
  v_event := pg_temp.adjust(v_item.id, -p_qty, p_note);
  insert into public.job_material_lines (job_id, organization_id, item_id, item_name, item_sku, quantity,
                                         unit_price_cents, unit_cost_cents, source, note, created_by)
  values (p_job, p_org, v_item.id, v_item.name, v_item.sku, -(v_event ->> 'delta')::integer,
          v_item.price_cents, v_item.cost_cents, 'inventory', p_note, auth.uid());
end
$$;

-- A committed transfer as the cart screen makes it: lines into the draft cart, a destination
-- folder per line, one commit; with a job, the lines become its materials afterwards. Lines:
-- [{"sku", "qty", "folder": destination folder path or null}]. Only the receipt id of the
-- commit's answer is used.
create function pg_temp.transfer(p_from text, p_to text, p_label text, p_lines jsonb, p_job uuid default null)
returns uuid
language plpgsql as $$
declare
  v_from uuid := pg_temp.org(p_from);
  v_to uuid := pg_temp.org(p_to);
  l jsonb;
  v_item public.items;
  v_receipt uuid;
begin
  perform public.get_or_create_transfer_cart(p_org_id => v_from);
  for l in select * from jsonb_array_elements(p_lines) loop
    perform public.transfer_cart_add_line(p_org_id => v_from, p_item_id => pg_temp.item(v_from, l ->> 'sku'),
                                          p_quantity => (l ->> 'qty')::integer);
    perform public.transfer_cart_set_line_folder(p_org_id => v_from,
                                                 p_item_id => pg_temp.item(v_from, l ->> 'sku'),
                                                 p_target_folder_id => pg_temp.folder(v_to, l ->> 'folder'));
  end loop;
  v_receipt := (public.commit_transfer_cart(p_org_id => v_from, p_job_name => p_label,
                                            p_target_org_id => v_to, p_target_folder_id => null)
                ->> 'receipt_id')::uuid;
  if p_job is not null then
    for l in select * from jsonb_array_elements(p_lines) loop
      select * into strict v_item from public.items where id = pg_temp.item(v_from, l ->> 'sku');
      insert into public.job_material_lines (job_id, organization_id, item_id, item_name, item_sku, quantity,
                                             source, note, created_by)
      values (p_job, v_from, v_item.id, v_item.name, v_item.sku, (l ->> 'qty')::integer, 'inventory',
              'Stock transfer → ' || p_to, auth.uid());
    end loop;
  end if;
  return v_receipt;
end
$$;

select set_config('corvane.seed_uid2', :'uid2', true);
set local role authenticated;

-- ---------------------------------------------------------------------------
-- The demo user's two inventories
-- ---------------------------------------------------------------------------
select pg_temp.act(:'uid');

-- Folder rows list each parent before its children.
select pg_temp.new_folder(pg_temp.org('Main Workshop'), p.parent, p.name, p.sort)
from (values
  ('Fasteners/Metric', 'Stainless', 1), ('Fasteners', 'Imperial', 2),
  (null, 'Electrical', 4), ('Electrical', 'Cable & Wire', 1), ('Electrical/Cable & Wire', 'Low Voltage', 1),
  ('Electrical', 'Switches & Outlets', 2),
  (null, 'Plumbing', 5), ('Plumbing', 'Pipe', 1), ('Plumbing', 'Fittings', 2), ('Plumbing/Fittings', 'Copper', 1),
  (null, 'Power Tools', 6)
) as p(parent, name, sort);

select pg_temp.new_folder(pg_temp.org('Service Van'), p.parent, p.name, p.sort)
from (values (null, 'Rear Shelves', 2), ('Rear Shelves', 'Left Rack', 1), ('Rear Shelves/Left Rack', 'Small Parts Bin', 1))
  as p(parent, name, sort);

select pg_temp.add_catalog('Main Workshop', $json$[
  {"folder": "Fasteners/Metric", "name": "Hex Bolt M8 x 40", "sku": "FAS-M8-40", "min": 50, "qty": 180, "price": 18, "cost": 9,
   "tags": ["metric", "zinc"], "description": "Zinc-plated, grade 8.8, sold each"},
  {"folder": "Fasteners/Metric", "name": "Hex Nut M6", "sku": "FAS-NUT-M6", "min": 100, "qty": 420, "price": 4, "cost": 2,
   "tags": ["metric", "zinc"], "description": "Fits the M6 bolts"},
  {"folder": "Fasteners/Metric", "name": "Washer M6", "sku": "FAS-WSH-M6", "min": 100, "qty": 35, "price": 3, "cost": 1,
   "tags": ["metric"], "description": "Flat washer, zinc"},
  {"folder": "Fasteners/Metric/Stainless", "name": "Socket Cap Screw M5 x 20 A2", "sku": "FAS-SS-M5-20", "min": 40, "qty": 120,
   "price": 35, "cost": 16, "tags": ["metric", "stainless"], "description": "A2 stainless, hex socket"},
  {"folder": "Fasteners/Metric/Stainless", "name": "Hex Nut M5 A2", "sku": "FAS-SS-NUT-M5", "min": 50, "qty": 200, "price": 9, "cost": 4,
   "tags": ["metric", "stainless"], "description": "A2 stainless"},
  {"folder": "Fasteners/Imperial", "name": "Deck Screw #8 x 2-1/2\"", "sku": "FAS-DK-8-25", "min": 200, "qty": 650, "price": 9, "cost": 4,
   "tags": ["exterior", "coated"], "description": "Coated star-drive deck screw"},
  {"folder": "Fasteners/Imperial", "name": "Lag Bolt 3/8\" x 4\"", "sku": "FAS-LAG-38-4", "min": 20, "qty": 48, "price": 65, "cost": 30,
   "tags": ["structural"], "description": "Hot-dip galvanized"},
  {"folder": "Hand Tools", "name": "Utility Knife", "sku": "TOOL-UK", "min": 2, "qty": 5, "price": 1299, "cost": 640,
   "tags": ["cutting"], "description": "Retractable, with five spare blades"},
  {"folder": "Hand Tools", "name": "Screwdriver Set 6 pc", "sku": "TOOL-SDS6", "min": 1, "qty": 3, "price": 2499, "cost": 1250,
   "tags": ["drivers"], "description": "Phillips and slotted, magnetic tips"},
  {"folder": "Hand Tools", "name": "Adjustable Wrench 10\"", "sku": "TOOL-ADJ10", "min": 2, "qty": 3, "price": 1899, "cost": 900,
   "tags": ["wrenches"], "description": "Chrome vanadium"},
  {"folder": "Hand Tools", "name": "Spirit Level 600 mm", "sku": "TOOL-LVL600", "min": 1, "qty": 2, "price": 2799, "cost": 1400,
   "tags": ["measuring"], "description": "Aluminium, three vials"},
  {"folder": "Hand Tools", "name": "Work Gloves", "sku": "TOOL-GLV", "price": 899, "cost": 380,
   "tags": ["ppe"], "description": "Nitrile-coated, per pair",
   "variations": [{"v": "S", "sku": "TOOL-GLV-S", "qty": 4, "min": 3}, {"v": "M", "sku": "TOOL-GLV-M", "qty": 9, "min": 3},
                  {"v": "L", "sku": "TOOL-GLV-L", "qty": 1, "min": 3}]},
  {"folder": "Paint", "name": "Exterior Paint 1 L", "sku": "PNT-EXT", "price": 1899, "cost": 1100,
   "tags": ["paint", "exterior"], "description": "Acrylic, satin finish",
   "variations": [{"v": "White", "sku": "PNT-EXT-WHT", "qty": 8, "min": 3}, {"v": "Black", "sku": "PNT-EXT-BLK", "qty": 4, "min": 2}]},
  {"folder": "Paint", "name": "Paint Roller 9\"", "sku": "PNT-ROL9", "min": 4, "qty": 10, "price": 799, "cost": 350,
   "tags": ["paint"], "description": "Frame with 3/8\" nap cover"},
  {"folder": "Paint", "name": "Masking Tape 24 mm", "sku": "PNT-MASK24", "min": 10, "qty": 6, "price": 449, "cost": 190,
   "tags": ["paint", "tape"], "description": "Clean release, 50 m roll"},
  {"folder": "Paint", "name": "Paint Brush Set", "sku": "PNT-BRS3", "min": 2, "qty": 4, "price": 1599, "cost": 700,
   "tags": ["paint"], "description": "1\", 2\" and 3\" brushes"},
  {"folder": "Paint", "name": "Drop Cloth 9 x 12 ft", "sku": "PNT-DROP", "min": 2, "qty": 5, "price": 1299, "cost": 600,
   "tags": ["paint"], "description": "Canvas, reusable"},
  {"folder": "Electrical/Cable & Wire", "name": "Romex 12/2 NM-B 50 ft", "sku": "ELC-NM122-50", "min": 2, "qty": 6,
   "price": 6499, "cost": 4200, "tags": ["wire", "20 A"], "description": "Indoor branch circuits"},
  {"folder": "Electrical/Cable & Wire", "name": "THHN Wire 12 AWG 100 ft", "sku": "ELC-THHN12", "price": 2899, "cost": 1900,
   "tags": ["wire"], "description": "Stranded copper, for conduit",
   "variations": [{"v": "Black", "sku": "ELC-THHN12-BLK", "qty": 4, "min": 2}, {"v": "White", "sku": "ELC-THHN12-WHT", "qty": 3, "min": 2},
                  {"v": "Green", "sku": "ELC-THHN12-GRN", "qty": 2, "min": 1}]},
  {"folder": "Electrical/Cable & Wire/Low Voltage", "name": "Cat6 Cable 1000 ft", "sku": "ELC-CAT6", "min": 1, "qty": 2,
   "price": 15900, "cost": 9800, "tags": ["data", "low voltage"], "description": "Solid copper, pull box"},
  {"folder": "Electrical/Cable & Wire/Low Voltage", "name": "RJ45 Connectors 50 pk", "sku": "ELC-RJ45-50", "min": 2, "qty": 7,
   "price": 1899, "cost": 800, "tags": ["data", "low voltage"], "description": "Pass-through, Cat6"},
  {"folder": "Electrical/Switches & Outlets", "name": "Duplex Outlet 15 A", "sku": "ELC-OUT15", "min": 20, "qty": 64,
   "price": 249, "cost": 110, "tags": ["devices"], "description": "Tamper-resistant, white"},
  {"folder": "Electrical/Switches & Outlets", "name": "GFCI Outlet 20 A", "sku": "ELC-GFCI20", "min": 4, "qty": 3,
   "price": 2199, "cost": 1300, "tags": ["devices", "wet areas"], "description": "Self-test, white"},
  {"folder": "Electrical/Switches & Outlets", "name": "Single-Pole Switch", "sku": "ELC-SW1P", "min": 20, "qty": 45,
   "price": 199, "cost": 90, "tags": ["devices"], "description": "15 A toggle, white"},
  {"folder": "Electrical", "name": "Wire Nuts Assorted 100 pk", "sku": "ELC-WN100", "min": 3, "qty": 9, "price": 999, "cost": 450,
   "tags": ["connectors"], "description": "Yellow, orange and red"},
  {"folder": "Electrical", "name": "Electrical Tape", "sku": "ELC-TAPE", "min": 10, "qty": 24, "price": 299, "cost": 120,
   "tags": ["tape"], "description": "Black vinyl, 3/4\" x 66 ft"},
  {"folder": "Plumbing/Pipe", "name": "PEX Pipe 1/2\" 100 ft", "sku": "PLB-PEX12", "price": 4599, "cost": 3000,
   "tags": ["pex", "water"], "description": "Coil, hot and cold",
   "variations": [{"v": "Red", "sku": "PLB-PEX12-RED", "qty": 3, "min": 1}, {"v": "Blue", "sku": "PLB-PEX12-BLU", "qty": 2, "min": 1}]},
  {"folder": "Plumbing/Pipe", "name": "Copper Pipe 1/2\" 10 ft", "sku": "PLB-CU12-10", "min": 4, "qty": 9, "price": 2599, "cost": 1800,
   "tags": ["copper", "water"], "description": "Type L"},
  {"folder": "Plumbing/Fittings", "name": "PVC Elbow 3/4\" 90°", "sku": "PLB-PVC-EL34", "min": 20, "qty": 55, "price": 129, "cost": 50,
   "tags": ["pvc"], "description": "Schedule 40, slip"},
  {"folder": "Plumbing/Fittings", "name": "Teflon Tape", "sku": "PLB-PTFE", "min": 10, "qty": 30, "price": 199, "cost": 70,
   "tags": ["sealing"], "description": "1/2\" x 520\""},
  {"folder": "Plumbing/Fittings/Copper", "name": "Copper Elbow 1/2\"", "sku": "PLB-CU-EL12", "min": 25, "qty": 80, "price": 189, "cost": 90,
   "tags": ["copper", "sweat"], "description": "90°, sweat x sweat"},
  {"folder": "Plumbing/Fittings/Copper", "name": "Copper Tee 1/2\"", "sku": "PLB-CU-TEE12", "min": 15, "qty": 22, "price": 249, "cost": 120,
   "tags": ["copper", "sweat"], "description": "Sweat, equal tee"},
  {"folder": "Plumbing/Fittings/Copper", "name": "Solder Lead-Free 1 lb", "sku": "PLB-SOLDER", "min": 1, "qty": 3, "price": 3299, "cost": 2100,
   "tags": ["copper"], "description": "Silver-bearing, for potable water"},
  {"folder": "Power Tools", "name": "Cordless Drill 18 V", "sku": "PWR-DRL18", "min": 1, "qty": 2, "price": 14900, "cost": 9900,
   "tags": ["18 V", "drilling"], "description": "Kit with two batteries and a charger"},
  {"folder": "Power Tools", "name": "Impact Driver 18 V", "sku": "PWR-IMP18", "min": 1, "qty": 2, "price": 12900, "cost": 8500,
   "tags": ["18 V"], "description": "Bare tool"},
  {"folder": "Power Tools", "name": "Circular Saw 7-1/4\"", "sku": "PWR-CIRC", "min": 1, "qty": 2, "price": 11900, "cost": 7900,
   "tags": ["cutting"], "description": "Corded, 15 A, with carbide blade"},
  {"folder": "Power Tools", "name": "Battery 18 V 5 Ah", "sku": "PWR-BAT5", "min": 2, "qty": 4, "price": 8900, "cost": 5600,
   "tags": ["18 V"], "description": "Fits the drill and the impact driver"},
  {"folder": "Power Tools", "name": "Drill Bit Set 29 pc", "sku": "PWR-DBS29", "min": 1, "qty": 2, "price": 3999, "cost": 2200,
   "tags": ["drilling"], "description": "Cobalt, 1/16\" to 1/2\""},
  {"folder": null, "name": "Shop Rags 50 pk", "sku": "SUP-RAGS", "min": 2, "qty": 4, "price": 1499, "cost": 700,
   "tags": ["cleaning"], "description": "Washed cotton"},
  {"folder": null, "name": "Ear Protection", "sku": "PPE-EAR", "min": 3, "qty": 6, "price": 1999, "cost": 900,
   "tags": ["ppe"], "description": "Folding earmuffs, NRR 25 dB"}
]$json$::jsonb);

select pg_temp.add_catalog('Service Van', $json$[
  {"folder": "Van Stock", "name": "Zip Tie Mounts", "sku": "VAN-ZTM", "min": 2, "qty": 6, "price": 899, "cost": 400,
   "tags": ["mounting"], "description": "Adhesive, bag of 100"},
  {"folder": "Rear Shelves/Left Rack/Small Parts Bin", "name": "Lever Connectors", "sku": "VAN-WAGO", "price": 2499, "cost": 1500,
   "tags": ["connectors"], "description": "Box of splicing connectors",
   "variations": [{"v": "2-port", "sku": "VAN-WAGO-2", "qty": 40, "min": 10}, {"v": "3-port", "sku": "VAN-WAGO-3", "qty": 25, "min": 10},
                  {"v": "5-port", "sku": "VAN-WAGO-5", "qty": 8, "min": 5}]},
  {"folder": "Rear Shelves/Left Rack", "name": "Silicone Sealant Clear", "sku": "VAN-SIL-CLR", "min": 3, "qty": 9, "price": 749, "cost": 350,
   "tags": ["sealing"], "description": "100% silicone, 10 oz"},
  {"folder": "Rear Shelves", "name": "Spray Foam", "sku": "VAN-FOAM", "min": 2, "qty": 3, "price": 899, "cost": 420,
   "tags": ["sealing"], "description": "Gaps and cracks, 12 oz"},
  {"folder": "Rear Shelves/Left Rack/Small Parts Bin", "name": "Fuses Assorted", "sku": "VAN-FUSE", "min": 1, "qty": 5,
   "price": 1299, "cost": 500, "tags": ["electrical"], "description": "Blade fuses, 5 A to 30 A"},
  {"folder": null, "name": "First Aid Kit", "sku": "VAN-FAK", "min": 1, "qty": 2, "price": 3499, "cost": 2000,
   "tags": ["safety"], "description": "Check contents monthly"}
]$json$::jsonb);

-- Jobs: one that runs this week, one finished last week (created open and closed later, as
-- the jobs screen does).
insert into public.jobs (organization_id, name, customer_name, address, notes, scheduled_start, scheduled_end,
                         status, created_by)
values
  (pg_temp.org('Main Workshop'), 'Bathroom remodel', 'Nguyen residence', '14 Alder Lane',
   'Replace vanity, shower valve and lighting', current_date - 3, current_date + 4, 'open', auth.uid()),
  (pg_temp.org('Main Workshop'), 'Office lighting upgrade', 'Brightline Dental', '220 Market St, Suite 4',
   'LED panels in the waiting room and two treatment rooms', current_date - 10, current_date - 8, 'open', auth.uid());

-- The second person joins "Main Workshop" by invite; another address is still invited.
select public.create_invite(pg_temp.org('Main Workshop'), :'email2', 'staff') ->> 'token' as shop_token \gset
select public.create_invite(pg_temp.org('Main Workshop'), 'jordan@corvane.local', 'staff') ->> 'invite_id';

select pg_temp.act(:'uid2');
select public.accept_invite(:'shop_token');

-- ---------------------------------------------------------------------------
-- "North Warehouse": the second person's inventory
-- ---------------------------------------------------------------------------
select public.create_organization('North Warehouse');
select pg_temp.new_folder(pg_temp.org('North Warehouse'), p.parent, p.name, p.sort)
from (values (null, 'Bulk Stock', 1), ('Bulk Stock', 'Aisle 1', 1), ('Bulk Stock/Aisle 1', 'Bay A', 1),
             ('Bulk Stock', 'Aisle 2', 2), (null, 'Receiving', 2))
  as p(parent, name, sort);

select pg_temp.add_catalog('North Warehouse', $json$[
  {"folder": "Bulk Stock/Aisle 1/Bay A", "name": "Drywall Sheet 4 x 8 ft 1/2\"", "sku": "NW-DRY-48", "min": 20, "qty": 64,
   "price": 1499, "cost": 1050, "tags": ["drywall"], "description": "Regular gypsum board"},
  {"folder": "Bulk Stock/Aisle 1/Bay A", "name": "Plywood 3/4\" 4 x 8 ft", "sku": "NW-PLY34", "min": 10, "qty": 22,
   "price": 5499, "cost": 4100, "tags": ["lumber", "sheet goods"], "description": "Sanded, BC grade"},
  {"folder": "Bulk Stock/Aisle 1", "name": "Insulation Batt R-13", "sku": "NW-INS-R13", "min": 5, "qty": 12,
   "price": 5999, "cost": 4400, "tags": ["insulation"], "description": "Bag covers 40 sq ft"},
  {"folder": "Bulk Stock/Aisle 2", "name": "Lumber 2 x 4 x 8 ft", "sku": "NW-2X4-8", "min": 50, "qty": 180,
   "price": 499, "cost": 340, "tags": ["lumber"], "description": "Kiln-dried stud"},
  {"folder": "Bulk Stock/Aisle 2", "name": "Concrete Mix 80 lb", "sku": "NW-CONC80", "min": 30, "qty": 24,
   "price": 699, "cost": 480, "tags": ["masonry"], "description": "High-strength"},
  {"folder": "Bulk Stock", "name": "Joint Compound 5 gal", "sku": "NW-JC5", "min": 6, "qty": 9,
   "price": 2199, "cost": 1500, "tags": ["drywall"], "description": "All-purpose, premixed"},
  {"folder": "Bulk Stock", "name": "Construction Adhesive", "sku": "NW-ADH", "price": 599, "cost": 300,
   "tags": ["adhesive"], "description": "Subfloor and framing",
   "variations": [{"v": "10 oz", "sku": "NW-ADH-10", "qty": 48, "min": 12}, {"v": "28 oz", "sku": "NW-ADH-28", "qty": 12, "min": 4}]},
  {"folder": "Receiving", "name": "Roofing Nails 1-1/4\" 50 lb", "sku": "NW-RNAIL", "min": 2, "qty": 3,
   "price": 8999, "cost": 6200, "tags": ["roofing", "fasteners"], "description": "Galvanized, coil"},
  {"folder": "Receiving", "name": "Pallet Wrap 18\"", "sku": "NW-WRAP18", "min": 4, "qty": 10,
   "price": 2499, "cost": 1600, "tags": ["shipping"], "description": "80 gauge, 1500 ft"},
  {"folder": null, "name": "Hard Hat", "sku": "NW-HARDHAT", "min": 4, "qty": 7, "price": 2299, "cost": 1200,
   "tags": ["ppe", "safety"], "description": "Type I, class E"}
]$json$::jsonb);

-- The demo user joins as staff and is given some permissions, as the team screen does.
select public.create_invite(pg_temp.org('North Warehouse'), :'email', 'staff') ->> 'token' as warehouse_token \gset
select pg_temp.act(:'uid');
select public.accept_invite(:'warehouse_token');

select pg_temp.act(:'uid2');
select public.update_member_permissions(m.id, '{"adjust_quantity": true, "manage_items": false,
  "manage_folders": false, "manage_images": false, "transfer": true, "invite_members": false,
  "view_history": true, "manage_team": false}'::jsonb)
from public.memberships m
where m.organization_id = pg_temp.org('North Warehouse') and m.user_id = :'uid';

select pg_temp.act(:'uid');
select public.update_member_permissions(m.id, '{"adjust_quantity": true, "manage_items": false,
  "manage_folders": false, "manage_images": true, "transfer": true, "invite_members": false,
  "view_history": true, "manage_team": false}'::jsonb)
from public.memberships m
where m.organization_id = pg_temp.org('Main Workshop') and m.user_id = :'uid2';

-- ---------------------------------------------------------------------------
-- The week's history, each change by the person who made it
-- ---------------------------------------------------------------------------
do $$
declare
  h record;
  v_demo uuid := auth.uid();
  v_alex uuid := current_setting('corvane.seed_uid2')::uuid;
begin
  for h in select * from pg_temp.history() h0 order by h0.days desc, h0.at_time loop
    perform pg_temp.act(case h.who when 'alex' then v_alex else v_demo end);
    perform pg_temp.adjust(pg_temp.item(pg_temp.org(h.org), h.sku), h.delta, h.note, pg_temp.ago(h.days, h.at_time));
  end loop;
  perform pg_temp.act(v_demo);
end
$$;

-- ---------------------------------------------------------------------------
-- Today: materials on both jobs, two transfers, the finished job closed
-- ---------------------------------------------------------------------------
do $$
declare
  v_shop uuid := pg_temp.org('Main Workshop');
  v_remodel uuid := (select id from public.jobs where organization_id = pg_temp.org('Main Workshop')
                     and name = 'Bathroom remodel');
  v_office uuid := (select id from public.jobs where organization_id = pg_temp.org('Main Workshop')
                    and name = 'Office lighting upgrade');
begin
  perform pg_temp.use_on_job(v_shop, 'PLB-CU-EL12', v_remodel, 6, 'Shower valve rough-in');
  perform pg_temp.use_on_job(v_shop, 'PLB-SOLDER', v_remodel, 1, 'Shower valve rough-in');
  perform pg_temp.use_on_job(v_shop, 'ELC-GFCI20', v_remodel, 1, 'Vanity outlet');

  perform pg_temp.use_on_job(v_shop, 'ELC-SW1P', v_office, 6, 'Treatment rooms');
  perform pg_temp.use_on_job(v_shop, 'ELC-TAPE', v_office, 2, 'Treatment rooms');
  perform pg_temp.use_on_job(v_shop, 'ELC-WN100', v_office, 1, 'Waiting room');
  -- A field purchase without a photo (the remodel's, with its receipt photo, is uploaded later).
  insert into public.job_material_lines (job_id, organization_id, item_id, item_name, item_sku, quantity,
                                         unit_price_cents, unit_cost_cents, source, note, created_by)
  values (v_office, v_shop, null, 'LED Panel 2 x 4 ft', null, 4, 8999, null, 'adhoc', 'Metro Electric Supply',
          auth.uid());

  perform pg_temp.transfer('Main Workshop', 'Service Van', 'Bathroom remodel', $json$[
    {"sku": "PLB-PVC-EL34", "qty": 25, "folder": "Rear Shelves"},
    {"sku": "PLB-PTFE", "qty": 12, "folder": "Van Stock"},
    {"sku": "ELC-WN100", "qty": 4, "folder": "Rear Shelves/Left Rack/Small Parts Bin"}
  ]$json$::jsonb, v_remodel);
  perform pg_temp.transfer('Service Van', 'Main Workshop', 'End-of-week return', $json$[
    {"sku": "VAN-SIL-CLR", "qty": 4, "folder": "Plumbing"},
    {"sku": "VAN-FUSE", "qty": 2, "folder": "Electrical"}
  ]$json$::jsonb);

  update public.jobs set status = 'closed', closed_at = now(), updated_at = now() where id = v_office;
end
$$;

-- The history above happened over the past week, but adjust_item_quantity stamps every event
-- with the time of the call. As the database owner (the only write outside the application's
-- paths) move just those events to the times they were made for.
reset role;
update public.quantity_events q
set created_at = (b.value #>> '{}')::timestamptz
from jsonb_each(current_setting('corvane.seed_backdate')::jsonb) b
where q.id = b.key::uuid;

commit;
