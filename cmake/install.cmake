# Installed together in one directory, LIBDIR/cdroms (/usr/lib/TRIPLET/cdroms as packaged), with
# BINDIR/cdroms-shell and BINDIR/cdroms-browser leading to the programs: a program finds the
# module and the catalogues beside itself. The places are GNUInstallDirs' (a packager sets them
# as for any other project). The shell and the browser are components of their own: the shell's
# tests install just the shell.
set(CDROMS_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cdroms)
set(CDROMS_INSTALL_FULL_DIR ${CMAKE_INSTALL_FULL_LIBDIR}/cdroms)
set_target_properties(cdroms cdroms_platform PROPERTIES INSTALL_RPATH "$ORIGIN")

# BINDIR/NAME, a relative link to the program installed in LIBDIR/cdroms: right wherever the
# prefix is moved to (DESTDIR, a package).
function(cdroms_install_program_link name component)
  file(RELATIVE_PATH target ${CMAKE_INSTALL_FULL_BINDIR} ${CDROMS_INSTALL_FULL_DIR}/${name})
  set(bin "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
  if(IS_ABSOLUTE ${CMAKE_INSTALL_BINDIR})
    set(bin ${CMAKE_INSTALL_BINDIR})
  endif()
  install(CODE "
    set(bin \"\$ENV{DESTDIR}${bin}\")
    file(MAKE_DIRECTORY \"\${bin}\")
    file(CREATE_LINK ${target} \"\${bin}/${name}\" SYMBOLIC)
    message(STATUS \"Installing: \${bin}/${name}\")"
    COMPONENT ${component})
endfunction()

get_property(shell_catalogues GLOBAL PROPERTY CDROMS_CATALOGUES_cdroms)
install(TARGETS cdroms_shell RUNTIME DESTINATION ${CDROMS_INSTALL_DIR} COMPONENT cdroms_shell)
install(TARGETS cdroms LIBRARY DESTINATION ${CDROMS_INSTALL_DIR} COMPONENT cdroms_shell)
install(TARGETS cdroms_platform LIBRARY DESTINATION ${CDROMS_INSTALL_DIR} COMPONENT cdroms_shell)
# The image file system, beside the platform library that starts it.
install(TARGETS cdroms_imagefs RUNTIME DESTINATION ${CDROMS_INSTALL_DIR} COMPONENT cdroms_shell)
install(FILES ${shell_catalogues} DESTINATION ${CDROMS_INSTALL_DIR}/translations COMPONENT cdroms_shell)
cdroms_install_program_link(cdroms-shell cdroms_shell)

if(TARGET cdroms_browser)
  get_property(browser_catalogues GLOBAL PROPERTY CDROMS_CATALOGUES_cdroms-browser)
  install(TARGETS cdroms_browser RUNTIME DESTINATION ${CDROMS_INSTALL_DIR} COMPONENT cdroms_browser)
  install(FILES ${browser_catalogues} DESTINATION ${CDROMS_INSTALL_DIR}/translations COMPONENT cdroms_browser)
  cdroms_install_program_link(cdroms-browser cdroms_browser)
endif()
