# Copies app/assets to the build's assets folder. Env files are copied only when the
# destination has none, so a written env file survives rebuilds.
file(MAKE_DIRECTORY ${DST})
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*)
foreach(f ${files})
  get_filename_component(name ${f} NAME)
  if((name STREQUAL "env" OR name STREQUAL ".env") AND EXISTS ${DST}/${f})
    continue()
  endif()
  get_filename_component(dir ${DST}/${f} DIRECTORY)
  file(COPY ${SRC}/${f} DESTINATION ${dir})
endforeach()
