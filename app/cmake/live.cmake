# The connectivity banner (live updates, storage and signed addresses are in data.cmake).
target_sources(corvane_app PRIVATE
  core/connectivity_banner.h core/connectivity_banner.cpp
  core/backend_reachability.h core/backend_reachability.cpp
)
qt_target_qml_sources(corvane_app QML_FILES
  core/OfflineBanner.qml
)
# The QML_ELEMENT headers sit in core/ itself.
target_include_directories(corvane_app PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/core)
# Reachability for the offline banner.
target_link_libraries(corvane_app PUBLIC Qt6::Network)
