# An item's own pages: its detail screen, the item form and SKU labels.
target_sources(corvane_app PRIVATE
  features/items/sku_labels.h features/items/sku_labels.cpp
  features/items/item_inputs.h features/items/item_inputs.cpp
  features/items/item_detail_screen.h features/items/item_detail_screen.cpp
  features/items/item_form_screen.h features/items/item_form_screen.cpp
)
qt_target_qml_sources(corvane_app QML_FILES
  features/items/ItemDetailScreen.qml
  features/items/AddVariationDialog.qml
  features/items/AddToTransferDialog.qml
  features/items/ItemDetailHero.qml
  features/items/ItemFormScreen.qml
)
target_link_libraries(corvane_app PUBLIC PkgConfig::QRENCODE)
