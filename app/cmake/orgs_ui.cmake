# First-run home, the create-inventory dialog and the invite acceptance they share with
# the sign-up screen.
target_sources(corvane_app PRIVATE
  features/orgs/create_inventory_dialog.h features/orgs/create_inventory_dialog.cpp
  features/orgs/no_inventory_home.h features/orgs/no_inventory_home.cpp
)
target_include_directories(corvane_app PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/features/orgs)
qt_target_qml_sources(corvane_app QML_FILES
  features/orgs/NoInventoryHome.qml
  features/orgs/CreateInventoryDialog.qml
)
