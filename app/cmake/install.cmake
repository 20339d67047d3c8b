# `make install`: the application with its packaged assets folder under <prefix>/lib/corvane
# (it reads its env file beside the executable), a link to it in <prefix>/bin, the icon, the
# desktop entry, and the corvane:// scheme registered with the desktop where xdg-mime exists.
# Paths are taken at install time, so `cmake --install --prefix` works as well.
include(GNUInstallDirs)
set(CORVANE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/corvane)

install(TARGETS corvane RUNTIME DESTINATION ${CORVANE_INSTALL_DIR} COMPONENT app)
install(FILES assets/env.example DESTINATION ${CORVANE_INSTALL_DIR}/assets COMPONENT app)
install(FILES icons/corvane.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT app)
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(bin \"\$ENV{DESTDIR}\${prefix}/${CMAKE_INSTALL_BINDIR}\")
  set(apps \"\$ENV{DESTDIR}\${prefix}/${CMAKE_INSTALL_DATADIR}/applications\")
  file(MAKE_DIRECTORY \"\${bin}\" \"\${apps}\")
  file(CREATE_LINK \"\${prefix}/${CORVANE_INSTALL_DIR}/corvane\" \"\${bin}/corvane\" SYMBOLIC)
  set(CORVANE_INSTALLED_EXE \"\${prefix}/${CMAKE_INSTALL_BINDIR}/corvane\")
  configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/corvane.desktop.in\" \"\${apps}/corvane.desktop\" @ONLY)
  message(STATUS \"Installing: \${bin}/corvane\")
  message(STATUS \"Installing: \${apps}/corvane.desktop\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${prefix}/${CMAKE_INSTALL_BINDIR}/corvane\"
       \"\${prefix}/${CMAKE_INSTALL_DATADIR}/applications/corvane.desktop\")
  find_program(XDG_MIME xdg-mime)
  if(XDG_MIME AND \"\$ENV{DESTDIR}\" STREQUAL \"\")
    execute_process(COMMAND \${XDG_MIME} default corvane.desktop x-scheme-handler/corvane)
  endif()
  find_program(UPDATE_DESKTOP_DATABASE update-desktop-database)
  if(UPDATE_DESKTOP_DATABASE AND \"\$ENV{DESTDIR}\" STREQUAL \"\")
    execute_process(COMMAND \${UPDATE_DESKTOP_DATABASE} -q \"\${apps}\")
  endif()
" COMPONENT app)

# The entry as installed under the default prefix, for the validation test.
set(CORVANE_INSTALLED_EXE ${CMAKE_INSTALL_FULL_BINDIR}/corvane)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/corvane.desktop.in ${CMAKE_CURRENT_BINARY_DIR}/corvane.desktop @ONLY)
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
  add_test(NAME app_desktop_entry_valid COMMAND ${DESKTOP_FILE_VALIDATE} ${CMAKE_CURRENT_BINARY_DIR}/corvane.desktop)
  set_tests_properties(app_desktop_entry_valid PROPERTIES LABELS app TIMEOUT 30)
endif()
