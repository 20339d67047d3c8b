# Transfer receipts: the list, the printable receipt and who may view an inventory's receipts.
target_sources(corvane_app PRIVATE
  features/reports/transfer_receipt_pdf.h features/reports/transfer_receipt_pdf.cpp
  features/reports/receipts_screen.h features/reports/receipts_screen.cpp
)
qt_target_qml_sources(corvane_app QML_FILES
  features/reports/ReceiptsScreen.qml
  features/reports/ReceiptAccessDialog.qml
)
