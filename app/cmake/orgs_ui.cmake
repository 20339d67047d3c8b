# First-run home and the create-inventory dialog.
target_sources(corvane_app PRIVATE
  features/orgs/create_inventory_dialog.h features/orgs/create_inventory_dialog.cpp
)
target_include_directories(corvane_app PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/features/orgs)
qt_target_qml_sources(corvane_app QML_FILES
  features/orgs/NoInventoryHome.qml
  features/orgs/CreateInventoryDialog.qml
)
