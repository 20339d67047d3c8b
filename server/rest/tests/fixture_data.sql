-- Reloaded before every test so that tests never depend on each other.
truncate transfers, preferences, items, memberships, organizations restart identity cascade;
-- Data: Acme belongs to user A (admin), Beta to user B.
insert into organizations (id, name) values (1, 'Acme'), (2, 'Beta');
insert into memberships (organization_id, user_id, role) values
  (1, 'aaaaaaaa-0000-4000-8000-000000000001', 'admin'),
  (2, 'bbbbbbbb-0000-4000-8000-000000000002', 'admin');
insert into items (id, organization_id, parent_item_id, name, sku, quantity, tags, meta, price, deleted_at) values
  (1, 1, null, 'Bolt', 'B-M4', 120, '{metal,small}', '{"colour":"grey"}', 0.25, null),
  (2, 1, null, 'Nut', 'N-M4', 0, '{metal}', null, 0.10, null),
  (3, 1, 1, 'Bolt long', 'B-M4-L', 5, '{}', null, null, null),
  (4, 1, null, 'Washer, flat', 'W,1', 7, '{}', null, null, null),
  (5, 1, null, 'Old drill', null, 1, '{}', null, null, '2025-02-01 00:00:00+00'),
  (6, 2, null, 'Beta secret', 'S-1', 3, '{}', null, null, null);
select setval(pg_get_serial_sequence('items', 'id'), 100);
select setval(pg_get_serial_sequence('organizations', 'id'), 100);
insert into transfers (from_org, to_org, note) values (1, 2, 'first');
