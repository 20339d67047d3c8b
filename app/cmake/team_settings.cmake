# The team screen with its permissions sheet, and the settings screen with its cards.
target_sources(corvane_app PRIVATE
  core/app_version.h core/app_version.cpp
  features/settings/settings_screen.h features/settings/settings_screen.cpp
  features/members/members_screens.h features/members/members_screens.cpp
  features/members/member_permissions_sheet.h features/members/member_permissions_sheet.cpp
)
# The build number shown beside the version; a packager sets it (-DCORVANE_BUILD_NUMBER=42).
set(CORVANE_BUILD_NUMBER "1" CACHE STRING "Build number shown beside the application's version")
set_property(SOURCE core/app_version.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS CORVANE_BUILD_NUMBER="${CORVANE_BUILD_NUMBER}")
qt_target_qml_sources(corvane_app QML_FILES
  features/settings/SettingsScreen.qml
  features/settings/SegmentedChoice.qml
  features/settings/SectionHeading.qml
  features/settings/SettingsRow.qml
  features/settings/RingButton.qml
  features/settings/NotificationPrefsCard.qml
  features/settings/AccountSettingsCard.qml
  features/settings/DeleteInventoryDialog.qml
  features/settings/DisplayNameDialog.qml
  features/settings/RenameInventoryDialog.qml
  features/members/MembersScreen.qml
  features/members/MemberPermissionsSheet.qml
  features/members/InviteEmailErrorDialog.qml
)
