# Installed together in one directory, PREFIX/lib/cdroms, with PREFIX/bin/cdroms-shell and
# PREFIX/bin/cdroms-browser leading to the programs: a program finds the module and the
# catalogues beside itself. The shell and the browser are components of their own: the shell's
# tests install just the shell.
set(CDROMS_INSTALL_DIR lib/cdroms)
set_target_properties(cdroms cdroms_platform PROPERTIES INSTALL_RPATH "$ORIGIN")

# PREFIX/bin/NAME, a link to the program installed in PREFIX/lib/cdroms.
function(cdroms_install_program_link name component)
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(CREATE_LINK ../${CDROMS_INSTALL_DIR}/${name}
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${name}\" SYMBOLIC)
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${name}\")"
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
