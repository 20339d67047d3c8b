# "Manage folders" (the folder tree, its dialogs and cover photos) and "Manage items".
target_sources(corvane_app PRIVATE
  features/folders/folders_screen.h features/folders/folders_screen.cpp
  features/items/manage_items_screen.h features/items/manage_items_screen.cpp
)
qt_target_qml_sources(corvane_app QML_FILES
  features/folders/FoldersScreen.qml
  features/folders/FolderTile.qml
  features/folders/FolderNameDialog.qml
  features/folders/NewSubfolderDialog.qml
  features/folders/DeleteFolderDialog.qml
  features/folders/MoveFolderSheet.qml
  features/items/ManageItemsScreen.qml
  features/items/ManageItemRow.qml
)
