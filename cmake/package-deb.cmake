# The Debian package: cpack -G DEB in the build directory makes cdroms_VERSION_ARCH.deb, with
# everything the install puts, under /usr, from a build configured for /usr
# (-DCMAKE_INSTALL_PREFIX=/usr), whose GNUInstallDirs places are then Debian's multiarch ones.
# Its dependencies on libraries are read from the programs and the module by dpkg-shlibdeps;
# what they need besides is named here.
set(CPACK_PACKAGE_NAME cdroms)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "browse CD/DVD drives and copy files from their discs")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# A package made from a build for another prefix would hold paths made for that one.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package-check.cmake)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CDROMS_PACKAGE_MAINTAINER})
# A package of the project's own release, its first Debian revision: 1.0-1.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The long description, after the summary line; CPack indents it as the control file wants.
# Lines of at most 79 characters, as the control file's readers expect.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The module that contributes the CD/DVD Drives branch to a host's tree of
items: the machine's CD/DVD drives, the directories and files on their discs,
and block streams over those files that ask for the disc by its label when it
is taken out mid-read.

cdroms-shell browses the drives and copies files out on a terminal;
cdroms-browser does so in a window. Disc images (ISO 9660, UDF and the other
kinds the README lists) and directories can be attached as the disc of a
drive. The package also holds the header and pkg-config file a host program is
built against.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The platform library lies beside the programs and the module, found through their RUNPATH.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/platform)
# The toolkit loads its window system's plugin at run time, which no library names.
# Disc images are mounted through FUSE by cdroms-imagefs, of the package, which needs fuse3's
# fusermount3 to mount as a user: without it no image can be browsed.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fuse3")
# The toolkit's own French texts.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_GENERATOR DEB)
include(CPack)
