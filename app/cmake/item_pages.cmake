# An item's own pages: its detail screen, the item form and SKU labels.
target_sources(corvane_app PRIVATE
  features/items/sku_labels.h features/items/sku_labels.cpp
)
target_link_libraries(corvane_app PUBLIC PkgConfig::QRENCODE)
