# Work that waits on the device while the backend is away: the title-bar badge and the list of
# waiting changes (the queue itself is in data.cmake).
qt_target_qml_sources(corvane_app QML_FILES
  core/ui/OfflineQueueBadge.qml
  core/ui/PendingStockNote.qml
  core/ui/PendingCartNote.qml
  features/offline/OfflineQueueDialog.qml
)
