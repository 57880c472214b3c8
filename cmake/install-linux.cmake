# What a Linux desktop and a host's author expect of the install besides the programs: their man
# pages, made at build time from their scdoc sources; the bash completion; the browser's desktop
# entry with its icon (SVG, and PNG sizes made from it) and AppStream metadata; and for hosts,
# the interfaces header under INCLUDEDIR/cdroms and a pkg-config file naming it and the module,
# in LIBDIR/pkgconfig (the multiarch folder as packaged).
# Components of their own, so that the tests that install one program need none of these.
find_program(CDROMS_SCDOC scdoc DOC "scdoc, which makes the man pages from their sources" REQUIRED)
find_program(CDROMS_RSVG_CONVERT rsvg-convert DOC "rsvg-convert, which draws the icon's PNG sizes" REQUIRED)
find_program(CDROMS_GZIP gzip REQUIRED)
set(dist ${PROJECT_SOURCE_DIR}/dist)
set(made ${CMAKE_BINARY_DIR}/dist)

set(pages cdroms-shell.1)
if(TARGET cdroms_browser)
  list(APPEND pages cdroms-browser.1)
endif()
set(page_files)
# The folder the programs are installed in, as this build installs them; scdoc's underline mark
# escaped where a multiarch triplet holds it.
string(REPLACE "_" "\\_" CDROMS_MAN_INSTALL_DIR "${CDROMS_INSTALL_FULL_DIR}")
foreach(page ${pages})
  configure_file(${dist}/man/${page}.scd ${made}/man/${page}.scd @ONLY)
  # Compressed as Debian ships them; the plain page stays in the build tree for its test.
  add_custom_command(OUTPUT ${made}/man/${page} ${made}/man/${page}.gz
    COMMAND ${CDROMS_SCDOC} < ${made}/man/${page}.scd > ${made}/man/${page}
    COMMAND ${CDROMS_GZIP} -9nf -k ${made}/man/${page}
    DEPENDS ${made}/man/${page}.scd
    COMMENT "Making the man page ${page}")
  list(APPEND page_files ${made}/man/${page}.gz)
endforeach()
install(FILES ${page_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cdroms_docs)

# Loaded by command name: one file under each program's name.
foreach(program cdroms-shell cdroms-browser)
  install(FILES ${dist}/completion/cdroms DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program}
          COMPONENT cdroms_docs)
endforeach()

set(icon_files)
if(TARGET cdroms_browser)
  set(CDROMS_ICON_SIZES 16 24 32 48 64 128 256)
  foreach(size ${CDROMS_ICON_SIZES})
    set(png ${made}/icons/${size}x${size}/cdroms-browser.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${made}/icons/${size}x${size}
      COMMAND ${CDROMS_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${dist}/desktop/cdroms-browser.svg
      DEPENDS ${dist}/desktop/cdroms-browser.svg
      COMMENT "Drawing the ${size}x${size} icon")
    list(APPEND icon_files ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT cdroms_desktop)
  endforeach()
  install(FILES ${dist}/desktop/cdroms-browser.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          COMPONENT cdroms_desktop)
  install(FILES ${dist}/desktop/cdroms-browser.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT cdroms_desktop)
  configure_file(${dist}/desktop/org.cdroms.browser.metainfo.xml.in ${made}/org.cdroms.browser.metainfo.xml @ONLY)
  install(FILES ${made}/org.cdroms.browser.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT cdroms_desktop)
endif()
add_custom_target(cdroms_dist_files ALL DEPENDS ${page_files} ${icon_files})

set(CMAKE_DL_LIBS_FLAG "")
foreach(library ${CMAKE_DL_LIBS})
  string(APPEND CMAKE_DL_LIBS_FLAG " -l${library}")
endforeach()
string(STRIP "${CMAKE_DL_LIBS_FLAG}" CMAKE_DL_LIBS_FLAG)
# Configured with the build: its paths are relative to where it lies (pkg-config's pcfiledir),
# so that it is right in any prefix the install is given, and in the package.
set(CDROMS_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH CDROMS_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" CDROMS_PC_TO_PREFIX "${CDROMS_PC_TO_PREFIX}")
configure_file(${dist}/pkgconfig/cdroms.pc.in ${made}/cdroms.pc @ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/plugins/cdroms/interfaces.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/cdroms
        COMPONENT cdroms_devel)
install(FILES ${made}/cdroms.pc DESTINATION ${CDROMS_PC_DIR} COMPONENT cdroms_devel)

# The licence of the project's own code, as Debian's machine-readable copyright file, made from
# LICENSE: its notice line gives the holders, the rest is the text, indented as the format has it.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE cdroms_licence_lines)
set(cdroms_licence_text "")
foreach(line IN LISTS cdroms_licence_lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(cdroms_copyright_holders ${CMAKE_MATCH_1})
  elseif(line STREQUAL "")
    string(APPEND cdroms_licence_text " .\n")
  else()
    string(APPEND cdroms_licence_text " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "^ MIT License\n( [.]\n)*" "" cdroms_licence_text "${cdroms_licence_text}")
string(REGEX REPLACE "( [.]\n)+$" "" cdroms_licence_text "${cdroms_licence_text}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(WRITE ${made}/copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${cdroms_copyright_holders}
License: Expat
${cdroms_licence_text}")
install(FILES ${made}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT cdroms_docs)

# The package's changelog, compressed as Debian keeps it (gzip -9n: no name, no time, so the same
# bytes from every build), and the justified exceptions to lintian's checks.
set(CDROMS_PACKAGE_MAINTAINER "The cdroms developers <cdroms@localhost>" CACHE STRING
    "The Debian package's maintainer, Name <address>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CDROMS_PACKAGE_MAINTAINER})
set(CDROMS_DEB_VERSION ${PROJECT_VERSION}-1)
configure_file(${dist}/debian/changelog.in ${made}/changelog.Debian @ONLY)
execute_process(COMMAND gzip -9nf ${made}/changelog.Debian RESULT_VARIABLE cdroms_gzip)
if(NOT cdroms_gzip EQUAL 0)
  message(FATAL_ERROR "gzip could not compress the package's changelog")
endif()
install(FILES ${made}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT cdroms_docs)
install(FILES ${dist}/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME cdroms COMPONENT cdroms_docs)
