# Moving stock of one item to another inventory (the item page opens the dialog by name).
target_sources(corvane_app PRIVATE
  features/items/transfer_item_dialog.h features/items/transfer_item_dialog.cpp
)
qt_target_qml_sources(corvane_app QML_FILES
  features/items/TransferItemDialog.qml
)
