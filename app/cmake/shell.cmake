# Navigation history and the application shell.
target_sources(corvane_app PRIVATE
)
qt_target_qml_sources(corvane_app QML_FILES
  core/shell/Shell.qml
  core/shell/AppShell.qml
  core/shell/HistoryNavButtons.qml
  core/shell/ShellLeading.qml
  core/shell/InventoryDrawer.qml
)
