-- Demo data for a first local start (scripts/stack.sh): two inventories with folders, items,
-- variations and some stock history, written as the demo user through the same procedures
-- and row-level security the application uses. psql variable: uid (the demo user's id).
-- Runs once: a second run (after a later seed step failed) finds the inventories and stops.
begin;
select set_config('request.jwt.claims',
                  json_build_object('sub', :'uid', 'role', 'authenticated', 'aud', 'authenticated')::text, true);
set local role authenticated;

do $$
declare
  v_shop uuid;
  v_van uuid;
  v_fasteners uuid;
  v_metric uuid;
  v_tools uuid;
  v_paint uuid;
  v_van_stock uuid;
  v_item uuid;
  v_parent uuid;
  r record;
begin
  if exists (select 1 from public.organizations o where o.name = 'Main Workshop' and o.created_by = auth.uid()) then
    return;
  end if;
  v_shop := (public.create_organization('Main Workshop') ->> 'id')::uuid;
  v_van := (public.create_organization('Service Van') ->> 'id')::uuid;

  insert into public.folders (organization_id, name, sort_order) values (v_shop, 'Fasteners', 1) returning id into v_fasteners;
  insert into public.folders (organization_id, parent_folder_id, name, sort_order)
    values (v_shop, v_fasteners, 'Metric', 1) returning id into v_metric;
  insert into public.folders (organization_id, name, sort_order) values (v_shop, 'Hand Tools', 2) returning id into v_tools;
  insert into public.folders (organization_id, name, sort_order) values (v_shop, 'Paint', 3) returning id into v_paint;
  insert into public.folders (organization_id, name, sort_order) values (v_van, 'Van Stock', 1) returning id into v_van_stock;

  for r in select * from (values
      (v_shop, v_metric, 'Hex Bolt M6 x 30', 'FAS-M6-30', 50, 250, 12, 'Box of 100'),
      (v_shop, v_fasteners, 'Wood Screw 4 x 40', 'FAS-WS-440', 100, 500, 4, null),
      (v_shop, v_fasteners, 'Wall Plug 8 mm', 'FAS-WP-8', 40, 30, 2, 'Runs low'),
      (v_shop, v_tools, 'Claw Hammer', 'TOOL-HAM', 2, 4, 1899, null),
      (v_shop, v_tools, 'Tape Measure 5 m', 'TOOL-TAPE5', 3, 6, 999, null),
      (v_shop, null, 'Safety Glasses', 'PPE-GLS', 5, 12, 450, 'Loose item'),
      (v_van, v_van_stock, 'Cable Ties 200 mm', 'VAN-CT200', 100, 350, 3, null),
      (v_van, v_van_stock, 'Duct Tape', 'VAN-DUCT', 2, 1, 699, 'Below minimum')
    ) as t(org, folder, name, sku, min_qty, qty, price, note)
  loop
    insert into public.items (organization_id, folder_id, name, sku, min_quantity, price_cents, description)
    values (r.org, r.folder, r.name, r.sku, r.min_qty, r.price, r.note)
    returning id into v_item;
    perform public.adjust_item_quantity(v_item, r.qty + 5, null, 'Initial count');
    perform public.adjust_item_quantity(v_item, -5, null, 'Used on a job');
  end loop;

  -- A top-level item whose stock lives in its variations.
  insert into public.items (organization_id, folder_id, name, sku, min_quantity, price_cents)
  values (v_shop, v_paint, 'Interior Paint 1 L', 'PNT-INT', 0, 1450)
  returning id into v_parent;
  for r in select * from (values ('White', 'PNT-INT-WHT', 12), ('Grey', 'PNT-INT-GRY', 5), ('Blue', 'PNT-INT-BLU', 2))
           as t(colour, sku, qty)
  loop
    insert into public.items (organization_id, folder_id, parent_item_id, name, sku, min_quantity, price_cents)
    values (v_shop, v_paint, v_parent, 'Interior Paint 1 L - ' || r.colour, r.sku, 3, 1450)
    returning id into v_item;
    perform public.adjust_item_quantity(v_item, r.qty, null, 'Delivery');
  end loop;

  -- An open job to record used materials against.
  insert into public.jobs (organization_id, name, customer_name, status)
  values (v_shop, 'Kitchen refit', 'Harper family', 'open');
end
$$;
commit;
