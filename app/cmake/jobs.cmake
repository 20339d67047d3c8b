# Jobs: the list, a job's page and form, the field purchase sheet and the material exports;
# the date picker is shared.
target_sources(corvane_app PRIVATE
  features/jobs/jobs_screen.h features/jobs/jobs_screen.cpp
  features/jobs/adhoc_material_sheet.h features/jobs/adhoc_material_sheet.cpp
  features/jobs/job_export.h features/jobs/job_export.cpp
)
qt_target_qml_sources(corvane_app QML_FILES
  core/ui/DatePicker.qml
  features/jobs/JobsScreen.qml
  features/jobs/JobCard.qml
  features/jobs/JobDetailScreen.qml
  features/jobs/JobFormDialog.qml
  features/jobs/MaterialCard.qml
  features/jobs/MaterialThumb.qml
  features/jobs/AdhocMaterialSheet.qml
)
