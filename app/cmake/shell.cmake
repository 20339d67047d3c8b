# The application shell: the home gate, navigation history, the inventory sidebar (its open
# sections and folders) and the drawer that holds it on narrow windows.
target_sources(corvane_app PRIVATE
  features/shell/home_gate.h features/shell/home_gate.cpp
  features/shell/nav_history.h features/shell/nav_history.cpp
  features/shell/sidebar_state.h features/shell/sidebar_state.cpp
)
qt_target_qml_sources(corvane_app QML_FILES
  features/shell/HomeGate.qml
  features/shell/Shell.qml
  features/shell/AppShell.qml
  features/shell/HistoryNavButtons.qml
  features/shell/ShellLeading.qml
  features/shell/InventoryDrawer.qml
  features/shell/InventorySidebar.qml
  features/shell/InventorySection.qml
  features/shell/FolderNode.qml
  features/shell/SidebarRow.qml
  features/shell/SidebarRowBackground.qml
)
