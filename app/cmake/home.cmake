# The inventory's home screen: folder grid, item list, search, restock filter and menu.
target_sources(corvane_app PRIVATE
  features/items/home_screen.h features/items/home_screen.cpp
  features/items/home_rows.cpp features/items/home_folders.cpp
  features/items/home_item_actions.cpp features/items/home_item_moves.cpp
)
target_include_directories(corvane_app PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/features/items)
qt_target_qml_sources(corvane_app QML_FILES
  core/ui/LiveClock.qml
  core/ui/EmptyStateCard.qml
  features/folders/FolderImageTile.qml
  features/items/FolderDropCard.qml
  features/items/HomeCenterList.qml
  features/items/ParentItemCard.qml
  features/items/StockRow.qml
  features/items/MoveItemSheet.qml
  features/items/AdjustModeSheet.qml
  features/items/HoverActionRail.qml
  features/items/ItemDragArea.qml
  features/items/UnfiledChipCard.qml
  features/items/UnfiledCardRow.qml
  features/items/PinnedUnfiledStrip.qml
  features/items/HomeScreen.qml
  features/items/HomeMenu.qml
  features/items/BarcodeDialog.qml
  features/items/UnknownBarcodeDialog.qml
)

# The stock adjustment sheet (home cards and the item page open it by name).
target_sources(corvane_app PRIVATE
  features/stock/adjust_quantity_sheet.h features/stock/adjust_quantity_sheet.cpp
)
target_include_directories(corvane_app PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/features/stock)
qt_target_qml_sources(corvane_app QML_FILES
  features/stock/AdjustQuantitySheet.qml
)
