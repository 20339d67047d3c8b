# Material icons: the icon font from Debian's fonts-material-design-icons-iconfont, compiled
# into the resources (the running application never depends on the desktop's fonts), and the
# name → code point table generated from the package's own list.
set(CORVANE_ICONS_PACKAGE fonts-material-design-icons-iconfont)
find_file(CORVANE_ICON_FONT MaterialIcons-Regular.ttf
  PATHS /usr/share/fonts/truetype/material-design-icons-iconfont NO_DEFAULT_PATH)
find_file(CORVANE_ICON_CODEPOINTS _variables.scss
  PATHS /usr/share/fonts-material-design-icons-iconfont/scss NO_DEFAULT_PATH)
if(NOT CORVANE_ICON_FONT OR NOT CORVANE_ICON_CODEPOINTS)
  message(FATAL_ERROR "The Material icon font is missing: install the Debian package "
                      "${CORVANE_ICONS_PACKAGE} (scripts/install-deps.sh does).")
endif()

set(icons_dir ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(icons_table ${icons_dir}/icon_codepoints.inc)
if(NOT EXISTS ${icons_table} OR ${CORVANE_ICON_CODEPOINTS} IS_NEWER_THAN ${icons_table})
  file(STRINGS ${CORVANE_ICON_CODEPOINTS} lines REGEX "^[ \t]*\"[a-z0-9_]+\": [0-9a-f]+,?$")
  set(table "// Generated from ${CORVANE_ICON_CODEPOINTS}; do not edit. Sorted by name.\n")
  set(entries "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*\"([a-z0-9_]+)\": ([0-9a-f]+),?$" "{\"\\1\", 0x\\2}," entry "${line}")
    list(APPEND entries "${entry}")
  endforeach()
  # Byte order of the names (a closing quote sorts before any name character), which the
  # look-up's binary search relies on; icons.cpp checks it when it compiles.
  list(SORT entries)
  foreach(entry IN LISTS entries)
    string(APPEND table "${entry}\n")
  endforeach()
  list(LENGTH lines count)
  if(count LESS 1000)
    message(FATAL_ERROR "${CORVANE_ICON_CODEPOINTS} lists only ${count} icons: not the expected code point list")
  endif()
  file(MAKE_DIRECTORY ${icons_dir})
  file(WRITE ${icons_table} "${table}")
endif()
configure_file(${CORVANE_ICON_FONT} ${icons_dir}/MaterialIcons-Regular.ttf COPYONLY)

target_sources(corvane_app PRIVATE core/ui/icons.h core/ui/icons.cpp)
target_include_directories(corvane_app PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/core/ui ${icons_dir})
# Uncompressed, so the font database can read it where it lies in the binary.
qt_add_resources(corvane_app corvane_icon_font
  PREFIX /fonts
  OPTIONS --no-compress
  BASE ${icons_dir}
  FILES ${icons_dir}/MaterialIcons-Regular.ttf)
qt_target_qml_sources(corvane_app QML_FILES
  core/ui/Icon.qml
  core/ui/IconButton.qml
)
