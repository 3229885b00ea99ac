# dosview-includes.cmake - run as a script (cmake -DDOSVIEW_DIR=... -P): fails when a file
# of the DOS view includes a header of the host side or of the programs above it.
file(GLOB files ${DOSVIEW_DIR}/*)
foreach(file ${files})
  file(STRINGS ${file} upward REGEX "#include \"(platform/host/|platform/con\\.h|interp/|run/|search/|pattern/)")
  if(upward)
    message(FATAL_ERROR "${file} includes beyond the DOS view: ${upward}")
  endif()
endforeach()
