# Pictures: photos made ready for upload, choosing a picture file, item photos, and the
# components that show stored pictures.
target_sources(corvane_app PRIVATE
  core/image_processing.h core/image_processing.cpp
  core/image_source_picker.h core/image_source_picker.cpp
  features/items/item_image_loader.h features/items/item_image_loader.cpp
)
qt_target_qml_sources(corvane_app QML_FILES
  features/items/ItemImageView.qml
  features/items/ItemImageThumb.qml
)
