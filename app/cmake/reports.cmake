# Inventory files and reports: the CSV format, import and export, the printed reports with
# the shared PDF layout helper, and the stock history screen.
target_sources(corvane_app PRIVATE
  core/pdf/pdf_document.h core/pdf/pdf_document.cpp
  features/reports/org_history_screen.h features/reports/org_history_screen.cpp
)
qt_target_qml_sources(corvane_app QML_FILES
  features/reports/OrgHistoryScreen.qml
  features/reports/ImportPreviewDialog.qml
  features/reports/ImportSummaryDialog.qml
)
