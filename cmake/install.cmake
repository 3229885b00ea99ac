# Install layout and the Debian package.
#
#   <prefix>/bin/treehaul
#   <prefix>/libexec/treehaul/treehaul-command   found by treehaul relative to its own place
#   <prefix>/share/man/man1/treehaul.1.gz
#   <prefix>/share/doc/treehaul/README.md, copyright, changelog.gz
#   <prefix>/share/doc/treehaul/docs/*.md         the pages the README links, beside it as in the source
#   <prefix>/share/lintian/overrides/treehaul
#
# `cmake --install build --prefix DIR` installs; `cpack -G DEB` in the build directory makes
# treehaul_2.0_<arch>.deb with the same layout under /usr (the DEB generator's prefix), as
# Debian's policy wants it: the manual page and the changelog compressed with gzip -9n, the
# copyright file beside the README, the programs stripped of their .comment section.

install(TARGETS treehaul RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The program looks for its interpreter at exactly this place beside bin/.
install(TARGETS treehaul-command RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/treehaul)

# The package's own files: the maintainer field goes into the changelog's trailer.
set(TREEHAUL_PACKAGE_MAINTAINER "TREEHAUL packagers <packagers@treehaul.invalid>"
    CACHE STRING "Maintainer field of the Debian package: Name <address>")
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
find_program(TREEHAUL_GZIP gzip REQUIRED DOC "gzip, for the manual page and the changelog")
set(TH_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
# -n keeps the file's name and time out of the header, so the same input gives the same bytes.
add_custom_command(
  OUTPUT ${TH_PACKAGE_DIR}/treehaul.1.gz ${TH_PACKAGE_DIR}/changelog.gz
  COMMAND ${TREEHAUL_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/docs/treehaul.1 > ${TH_PACKAGE_DIR}/treehaul.1.gz
  COMMAND ${TREEHAUL_GZIP} -9n -c ${TH_PACKAGE_DIR}/changelog > ${TH_PACKAGE_DIR}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/treehaul.1 ${TH_PACKAGE_DIR}/changelog
  COMMENT "The manual page and the changelog, compressed")
add_custom_target(th_package_files ALL DEPENDS ${TH_PACKAGE_DIR}/treehaul.1.gz ${TH_PACKAGE_DIR}/changelog.gz)

install(FILES ${TH_PACKAGE_DIR}/treehaul.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
        ${TH_PACKAGE_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB TH_DOC_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${TH_DOC_PAGES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME treehaul)
# The .comment section (the compilers' names) serves no one at run time; Debian's tools
# remove it, and the strip CPack does keeps it.
if(CMAKE_OBJCOPY)
  foreach(program "${CMAKE_INSTALL_BINDIR}/treehaul" "${CMAKE_INSTALL_LIBEXECDIR}/treehaul/treehaul-command")
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${program}\" COMMAND_ERROR_IS_FATAL ANY)")
  endforeach()
endif()

# Packaging. The maintainer field names no person by default: whoever builds a package for
# distribution sets TREEHAUL_PACKAGE_MAINTAINER (above) to their own "Name <address>".

# Values reach CPack as written (the description holds backslashes).
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME treehaul)
set(CPACK_PACKAGE_VENDOR "TREEHAUL")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TREEHAUL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "find files by wildcard masks on DOS-style drives and copy them to one folder")
set(CPACK_STRIP_FILES ON)
if(NOT CPACK_GENERATOR)
  set(CPACK_GENERATOR DEB)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TREEHAUL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The long description; the summary above is its first line in the package.
set(CPACK_PACKAGE_DESCRIPTION
"TREEHAUL is the DOS file finder and copier brought to Linux. Host folders
appear as DOS drives (TREEHAUL_DRIVE_A, ..., C: is / unless set), every
host entry under an upper-case 8.3 name. Given masks such as A:\\*.EXE and
C:\\DOS\\[M-O]*.COM it walks each mask's directory tree and copies every
matching file into one destination directory, through a small bundled
command interpreter that copies atomically. It can ask before each file,
and asks for a new disk when a file does not fit.")

# Depends from the binaries themselves when dpkg-shlibdeps is there; otherwise the
# libraries a g++ build of treehaul links (the interpreter is static).
find_program(TREEHAUL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TREEHAUL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1, libstdc++6")
endif()

# A source package holds the tree, not build directories or the repository.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME treehaul-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build[^/]*/" "/\\.cache/")

include(CPack)
