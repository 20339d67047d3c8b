# The data layer: repositories, records' use and shared values of every area (catalog,
# stock, cart, jobs, members, receipts, settings), live updates and storage. Included from the application's CMakeLists.

target_sources(corvane_app PRIVATE
  shared/models/job.h shared/models/job.cpp
  data/feature_flags.h data/feature_flags.cpp
  data/orgs/org_provider.h data/orgs/org_provider.cpp
  data/items/items_repository.h data/items/items_repository.cpp
  data/items/home_catalog.h data/items/home_catalog.cpp
  data/items/paged_items.h data/items/paged_items.cpp
  data/folders/folder_tree.h data/folders/folder_tree.cpp
  data/folders/folder_statistics.h data/folders/folder_statistics.cpp
  data/folders/folder_moves.h data/folders/folder_moves.cpp
  data/stock/stock_repository.h data/stock/stock_repository.cpp
  data/stock/stock_notes.h data/stock/stock_notes.cpp
  data/cart/cart_models.h data/cart/cart_models.cpp
  data/cart/cart_repository.h data/cart/cart_repository.cpp
  data/cart/cart_provider.h data/cart/cart_provider.cpp
  data/jobs/jobs_repository.h data/jobs/jobs_repository.cpp
  data/jobs/jobs_provider.h data/jobs/jobs_provider.cpp
  data/jobs/closed_jobs.h data/jobs/closed_jobs.cpp
  data/members/members_repository.h data/members/members_repository.cpp
  data/reports/receipts_repository.h data/reports/receipts_repository.cpp
  data/settings/notification_preferences.h data/settings/notification_preferences.cpp
  data/settings/alert_email.h data/settings/alert_email.cpp
  data/auth/auth_provider.h data/auth/auth_provider.cpp
  data/items/item_image.h data/items/item_image.cpp
  data/sidebar/sidebar_providers.h data/sidebar/sidebar_providers.cpp
  data/realtime_sync.h data/realtime_sync.cpp
  data/storage_service.h data/storage_service.cpp
  data/reports/inventory_csv.h data/reports/inventory_csv.cpp
  data/reports/history_csv.h data/reports/history_csv.cpp
  data/reports/inventory_data.h data/reports/inventory_data.cpp
  data/reports/inventory_import_export.h data/reports/inventory_import_export.cpp
  data/reports/inventory_pdf.h data/reports/inventory_pdf.cpp
  data/reports/report_text.h data/reports/report_text.cpp
  data/cart/transfer_materials.h data/cart/transfer_materials.cpp
  data/orgs/org_flows.h data/orgs/org_flows.cpp
  data/items/barcode_scan.h data/items/barcode_scan.cpp
  data/items/product_lookup.h data/items/product_lookup.cpp
  data/stock/adjust_request.h data/stock/adjust_request.cpp
  data/stock/undo.h data/stock/undo.cpp
  data/stock/stock_count.h data/stock/stock_count.cpp
  data/jobs/adhoc_material_request.h data/jobs/adhoc_material_request.cpp
  data/orgs/create_inventory_request.h data/orgs/create_inventory_request.cpp
  data/cart/transfer_inputs.h data/cart/transfer_inputs.cpp
  data/offline/offline_queue.h data/offline/offline_queue.cpp
)
target_link_libraries(corvane_app PUBLIC supa)
