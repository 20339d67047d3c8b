# Navigation history and the application shell.
target_sources(corvane_app PRIVATE
  core/shell/nav_history.h core/shell/nav_history.cpp
)
target_include_directories(corvane_app PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/core/shell)
qt_target_qml_sources(corvane_app QML_FILES
  core/shell/Shell.qml
  core/shell/AppShell.qml
  core/shell/HistoryNavButtons.qml
  core/shell/ShellLeading.qml
  core/shell/InventoryDrawer.qml
)
