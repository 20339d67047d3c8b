# The inventory sidebar: its per-inventory catalog lists, open sections and folders, and views.
target_sources(corvane_app PRIVATE
  core/sidebar/sidebar_providers.h core/sidebar/sidebar_providers.cpp
  core/sidebar/sidebar_state.h core/sidebar/sidebar_state.cpp
)
target_include_directories(corvane_app PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/core/sidebar)
qt_target_qml_sources(corvane_app QML_FILES
  core/sidebar/InventorySidebar.qml
  core/sidebar/InventorySection.qml
  core/sidebar/FolderNode.qml
  core/sidebar/SidebarRow.qml
  core/sidebar/SidebarRowBackground.qml
)
