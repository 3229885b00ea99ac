# musl.cmake - building programs statically against musl, a small C library.
#
# The bundled interpreter starts once per copied file. Linked statically against glibc, its
# start-up (CPU feature and cache detection, tunables, IRELATIVE relocations) is a large
# share of each copy; musl starts with a handful of system calls.
#
# GCC compiles C++ against musl's headers when its own include folders are replaced by
# musl's and GCC's freestanding ones (-nostdinc), and links with musl's start files and
# libc.a through the specs file musl-tools installs. Nothing of the C++ library is
# reachable: its headers are not on the include path and -nodefaultlibs keeps libstdc++
# (which sits in GCC's own folder, next to libgcc) off the link, so code that needs the
# C++ runtime fails to build instead of mixing glibc's libstdc++ into a musl program.
#
# Sets TH_MUSL_OK when a probe program built this way runs, defines th_use_musl(target),
# and sets TH_LIBC_ONLY_LIBRARIES for any static link with the C library alone.

option(TREEHAUL_MUSL "Link treehaul-command statically against musl when it is installed" ON)

# The C library alone, linked statically: libgcc for the compiler's helper routines, and
# libgcc_eh for the unwinder that glibc's own static library calls.
set(TH_LIBC_ONLY_LIBRARIES -Wl,--start-group -lc -lgcc -lgcc_eh -Wl,--end-group)
set(TH_MUSL_OK OFF)

# The flags musl needs, found from the specs file (it names musl's include folder).
function(th_find_musl)
  set(TH_MUSL_REASON "" PARENT_SCOPE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(TH_MUSL_REASON "it needs GCC, and the compiler is ${CMAKE_CXX_COMPILER_ID}" PARENT_SCOPE)
    return()
  endif()
  find_file(TREEHAUL_MUSL_SPECS musl-gcc.specs
    PATHS /usr/lib/${CMAKE_SYSTEM_PROCESSOR}-linux-musl /usr/lib/musl/lib /usr/local/musl/lib
    NO_DEFAULT_PATH
    DOC "The musl-gcc.specs file of musl-tools")
  if(NOT EXISTS "${TREEHAUL_MUSL_SPECS}")
    set(TH_MUSL_REASON "musl-gcc.specs not found (Debian: apt-get install musl-tools)" PARENT_SCOPE)
    return()
  endif()
  file(READ "${TREEHAUL_MUSL_SPECS}" specs)
  if(NOT specs MATCHES "-nostdinc -isystem ([^ \n]+)")
    set(TH_MUSL_REASON "${TREEHAUL_MUSL_SPECS} names no include folder" PARENT_SCOPE)
    return()
  endif()
  set(musl_include "${CMAKE_MATCH_1}")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
    OUTPUT_VARIABLE gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE)
  # The kernel's statfs magic numbers (<linux/magic.h>, no includes of its own) are the one
  # kernel header the DOS view needs; a copy of it alone keeps glibc's folder off the path.
  find_file(TREEHAUL_LINUX_MAGIC_H linux/magic.h DOC "The kernel's <linux/magic.h> (linux-libc-dev)")
  if(NOT EXISTS "${TREEHAUL_LINUX_MAGIC_H}")
    set(TH_MUSL_REASON "linux/magic.h not found (Debian: apt-get install linux-libc-dev)" PARENT_SCOPE)
    return()
  endif()
  set(kernel_include ${CMAKE_BINARY_DIR}/musl-kernel-include)
  configure_file(${TREEHAUL_LINUX_MAGIC_H} ${kernel_include}/linux/magic.h COPYONLY)
  # Each -isystem is glued to its folder: CMake drops repeated words from a list of options.
  set(TH_MUSL_COMPILE_OPTIONS -nostdinc -isystem${musl_include} -isystem${gcc_include} -isystem${kernel_include}
      -fno-exceptions -fno-rtti -fno-threadsafe-statics PARENT_SCOPE)
  set(TH_MUSL_LINK_OPTIONS -static -specs=${TREEHAUL_MUSL_SPECS} -nodefaultlibs PARENT_SCOPE)
endfunction()

if(TREEHAUL_MUSL AND NOT TH_SANITIZED)
  th_find_musl()
  if(TH_MUSL_REASON STREQUAL "")
    # The probe is built and run with exactly the flags the interpreter gets.
    try_run(probe_ran probe_built ${CMAKE_BINARY_DIR}/musl-probe ${PROJECT_SOURCE_DIR}/cmake/musl-probe.cc
      COMPILE_DEFINITIONS ${TH_MUSL_COMPILE_OPTIONS}
      LINK_OPTIONS ${TH_MUSL_LINK_OPTIONS}
      LINK_LIBRARIES ${TH_LIBC_ONLY_LIBRARIES}
      COMPILE_OUTPUT_VARIABLE probe_log
      RUN_OUTPUT_VARIABLE probe_out)
    if(NOT probe_built)
      file(WRITE ${CMAKE_BINARY_DIR}/musl-probe.log "${probe_log}")
      set(TH_MUSL_REASON "a C++ probe does not build against it (see musl-probe.log)")
    elseif(NOT probe_ran EQUAL 0 OR NOT probe_out STREQUAL "probe ok\n")
      set(TH_MUSL_REASON "a C++ probe built against it does not run (status ${probe_ran})")
    else()
      set(TH_MUSL_OK ON)
    endif()
  endif()
  if(TH_MUSL_OK)
    message(STATUS "treehaul-command: linked statically against musl (${TREEHAUL_MUSL_SPECS})")
  else()
    message(STATUS "treehaul-command: musl is not used, ${TH_MUSL_REASON}: linked statically against glibc instead")
  endif()
elseif(TH_SANITIZED)
  message(STATUS "treehaul-command: linked dynamically against glibc, as the sanitizers need")
else()
  message(STATUS "treehaul-command: linked statically against glibc (TREEHAUL_MUSL is OFF)")
endif()

# Builds TARGET (an executable or a static library of its code) against musl alone.
# A program on musl starts once per copy, so its image touches as few pages as it can: each
# variable in a section of its own, laid out by alignment, so that the small ones lie
# together after the large buffers instead of one or two between each; and the ELF header,
# code and constants in one segment.
set(TH_IMAGE_COMPILE_OPTIONS -fdata-sections)
set(TH_IMAGE_LINK_OPTIONS -Wl,-z,noseparate-code -Wl,--sort-section=alignment)

function(th_use_musl target)
  target_compile_options(${target} PRIVATE ${TH_MUSL_COMPILE_OPTIONS} ${TH_IMAGE_COMPILE_OPTIONS})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE ${TH_MUSL_LINK_OPTIONS} ${TH_IMAGE_LINK_OPTIONS})
    target_link_libraries(${target} PRIVATE ${TH_LIBC_ONLY_LIBRARIES})
  endif()
endfunction()
