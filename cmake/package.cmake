# The Debian package, made by CPack from the install rules of
# cmake/install.cmake:  cmake --build build --target package
# gives kaventir_<version>_<arch>.deb in the build folder. The install runs
# with the prefix /usr under DESTDIR (CPACK_SET_DESTDIR), so that the
# desktop entry written at install time names /usr/bin/kaventir.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kaventir)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "melquard.exe developers")
set(CPACK_PACKAGE_CONTACT "melquard.exe developers <melquard@developers.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "settings screen and front end of the KAVENTIR display emulator")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "melquard.exe is the settings screen of KAVENTIR: on an
80 x 25 text screen, in a terminal or in a window that looks like the
monochrome monitor, the user chooses the emulator's settings; the program
saves them and hands over to the emulator, in DOSBox when it is a DOS
program.

The kaventir command sets up the user's KAVENTIR directory from the
product's diskettes (images or a folder) and starts the program there.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The C library, as dpkg-shlibdeps finds it; what the DOS machine, the
# window and the setup from diskette images use at run time, recommended.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dosbox, faketime, libsdl2-2.0-0, mtools")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
include(CPack)
