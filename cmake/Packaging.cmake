# Installation of the files beside the program, and the Debian package
# (`cpack -G DEB` in the build directory). The program and its manual page
# are installed by the top-level CMakeLists.txt.
include(GNUInstallDirs)

# The default table sits in share/sqrp beside the program's bin folder, on
# Windows as elsewhere: the program looks for it there.
install(FILES ${PROJECT_SOURCE_DIR}/data/rhythm.tbl
        DESTINATION ${CMAKE_INSTALL_DATADIR}/sqrp COMPONENT program)
if(WIN32)
  # The zip (`cpack -G ZIP`): bin\sqrp.exe, share\sqrp\rhythm.tbl, and the
  # README and LICENSE at its top.
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          DESTINATION . COMPONENT program)
  # Folders dropped on it in the Explorer are converted as a batch.
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/windows/sqrp-batch.cmd DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT program)
else()
  install(FILES ${PROJECT_BINARY_DIR}/completion/sqrp.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME sqrp COMPONENT program)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)
endif()

if(NOT CPACK_GENERATOR)
  if(WIN32)
    set(CPACK_GENERATOR "ZIP")
    set(CPACK_SYSTEM_NAME "windows-x86_64")
  else()
    set(CPACK_GENERATOR "DEB")
  endif()
endif()
set(CPACK_PACKAGE_NAME "sqrp")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The SQRP developers")
set(CPACK_PACKAGE_CONTACT "SQRP developers <sqrp@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert Gei-Tassha (.SEQ) songs into RCM 2.x (.RCP) songs")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
if(NOT WIN32)
  set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
endif()
set(CPACK_STRIP_FILES ON)

# Two packages: the program (sqrp) and the library for developers
# (libsqrp-dev: static and shared library, headers, CMake package, sqrp.pc).
set(CPACK_COMPONENTS_ALL program development)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME "sqrp")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME "libsqrp-dev")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION "libdevel")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
"sqrp library for converting Gei-Tassha songs - development files
The library behind sqrp: one Gei-Tassha (.SEQ) song converted in memory to
an RCM 2.x song (.RCP) and a Standard MIDI File, with its messages and the
song's header as data. C (sqrp/sqrp_c.h) and C++ (sqrp/sqrp.h) interfaces,
static and shared library, a CMake package (find_package(sqrp)) and sqrp.pc.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "SQRP developers <sqrp@example.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The long description under the summary; an empty line starts a paragraph.
set(CPACK_PACKAGE_DESCRIPTION
"sqrp reads one song file of the Gei-Tassha (芸達者) sequencer of NEC PC-98
machines and writes the same song in the RCM 2.x song format read by
Recomposer-compatible players and tools: the song header, the eight melody
tracks and a rhythm track played out of the song's rhythm patterns.
Program numbers can be remapped for another sound module through tables.

The package includes a default General MIDI rhythm table and bash completion.")

find_program(SQRP_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(SQRP_DPKG_SHLIBDEPS)
# Even the statically linked program loads the C library's code-page modules
# (for a UTF-8 console) from the system: it always needs libc6.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
if(SQRP_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
