# The data layer: repositories, records and shared state values of catalog, stock, cart,
# jobs, members, receipts and settings. Included from the application's CMakeLists.

target_sources(corvane_app PRIVATE
  shared/models/job.h shared/models/job.cpp
  core/feature_flags.h core/feature_flags.cpp
  features/orgs/org_provider.h features/orgs/org_provider.cpp
  features/items/items_repository.h features/items/items_repository.cpp
  features/items/home_catalog.h features/items/home_catalog.cpp
  features/folders/folder_tree.h features/folders/folder_tree.cpp
  features/stock/stock_repository.h features/stock/stock_repository.cpp
  features/cart/cart_models.h features/cart/cart_models.cpp
  features/cart/cart_repository.h features/cart/cart_repository.cpp
  features/cart/cart_provider.h features/cart/cart_provider.cpp
  features/jobs/jobs_repository.h features/jobs/jobs_repository.cpp
  features/jobs/jobs_provider.h features/jobs/jobs_provider.cpp
  features/members/members_repository.h features/members/members_repository.cpp
  features/reports/receipts_repository.h features/reports/receipts_repository.cpp
  features/settings/notification_preferences.h features/settings/notification_preferences.cpp
  features/settings/alert_email.h features/settings/alert_email.cpp
)
target_link_libraries(corvane_app PUBLIC supa)
