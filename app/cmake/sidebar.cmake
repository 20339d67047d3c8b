# The inventory sidebar and its per-inventory catalog lists.
target_sources(corvane_app PRIVATE
  core/sidebar/sidebar_providers.h core/sidebar/sidebar_providers.cpp
)
qt_target_qml_sources(corvane_app QML_FILES
  core/sidebar/InventorySidebar.qml
)
