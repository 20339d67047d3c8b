# The inventory's home screen: folder grid, item list, search, restock filter and menu.
target_sources(corvane_app PRIVATE
  features/items/home_screen.h features/items/home_screen.cpp
)
target_include_directories(corvane_app PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/features/items)
qt_target_qml_sources(corvane_app QML_FILES
  core/ui/LiveClock.qml
  core/ui/EmptyStateCard.qml
  features/folders/FolderImageTile.qml
  features/items/FolderDropCard.qml
  features/items/HomeCenterList.qml
  features/items/HomeItemRow.qml
  features/items/HoverActionRail.qml
  features/items/PinnedUnfiledStrip.qml
  features/items/HomeScreen.qml
)
