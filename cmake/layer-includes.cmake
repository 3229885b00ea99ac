# layer-includes.cmake - run as a script (cmake -DSOURCE_DIR=<src> -P): fails when an
# #include line goes against docs/structure.md, so the drawing there stays true.
#
# 1. Layers: a file of a folder includes only the folders its row below allows (no arrow up).
# 2. Modules: inside each folder, x.cc and x.h make module x; x -> y when either includes
#    y.h. The arrows of a folder make no circle.

# Folder of the including file, then what it may include (a regular expression).
set(rules
  "pattern" "^pattern/"
  "platform/dosview" "^(platform/dosview/|platform/os\\.h$)"
  "platform/host" "^(platform/host/|platform/dosview/|platform/os\\.h$|platform/con\\.h$)"
  "platform" "^$"
  "interp" "^(interp/|platform/dosview/|platform/os\\.h$)"
  "search" "^(search/|pattern/|platform/dosview/|platform/os\\.h$|platform/con\\.h$|run/report\\.h$)"
  "run" "^(run/|search/|pattern/|platform/dosview/|platform/os\\.h$|platform/con\\.h$)")

set(failed "")
list(LENGTH rules rule_count)
math(EXPR last "${rule_count} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET rules ${i} folder)
  list(GET rules ${j} allowed)
  file(GLOB files ${SOURCE_DIR}/${folder}/*.cc ${SOURCE_DIR}/${folder}/*.h)
  set(modules "")
  foreach(file ${files})
    get_filename_component(module ${file} NAME_WE)
    list(APPEND modules ${module})
    file(STRINGS ${file} lines REGEX "^#include \"")
    foreach(line ${lines})
      string(REGEX REPLACE "^#include \"([^\"]*)\".*" "\\1" target "${line}")
      if(NOT target MATCHES "${allowed}")
        string(APPEND failed "\n  ${folder}/: ${file} includes ${target}")
      endif()
      # An arrow between two modules of this folder.
      if(target MATCHES "^${folder}/([^/]+)\\.h$")
        set(to ${CMAKE_MATCH_1})
        if(NOT to STREQUAL module)
          list(APPEND arrows_${module} ${to})
        endif()
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES modules)
  # Takes away, again and again, the modules with no arrow to a module still left, and
  # those no module still left points to; what can never be taken away lies on a circle.
  set(left ${modules})
  set(progress TRUE)
  while(progress)
    set(progress FALSE)
    set(pointed "")
    foreach(m ${left})
      foreach(to ${arrows_${m}})
        list(APPEND pointed ${to})
      endforeach()
    endforeach()
    set(still "")
    foreach(m ${left})
      set(blocked FALSE)
      foreach(to ${arrows_${m}})
        list(FIND left ${to} at)
        if(at GREATER -1)
          set(blocked TRUE)
        endif()
      endforeach()
      list(FIND pointed ${m} at)
      if(blocked AND at GREATER -1)
        list(APPEND still ${m})
      else()
        set(progress TRUE)
      endif()
    endforeach()
    set(left ${still})
  endwhile()
  if(left)
    string(APPEND failed "\n  ${folder}/: a circle among ${left}")
  endif()
  foreach(m ${modules})
    unset(arrows_${m})
  endforeach()
endforeach()

if(failed)
  message(FATAL_ERROR "Includes against docs/structure.md:${failed}")
endif()
