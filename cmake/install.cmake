# What `cmake --install` puts under its prefix, and the Debian package
# (cmake/package.cmake) under /usr:
#   bin/kaventir                          the command (tools/kaventir.in)
#   lib/kaventir/melquard.exe             the program
#   share/man/man1/{melquard,kaventir}.1.gz
#   share/applications/kaventir.desktop   with the window: kaventir --window
#   share/icons/hicolor/NxN/apps/kaventir.png
#   share/doc/kaventir/{copyright,changelog.gz}
# The KAVENTIR directory itself holds the user's files: the command links
# melquard.exe into it at its first start.
#
# A user's build installs under ~/.local, where the desktop finds the entry
# and man the pages once ~/.local/bin is on PATH. Build folders configured
# when the prefix was ~/KAVENTIR (the program alone, into the KAVENTIR
# directory) move to the new default, unless the user chose a prefix.
string(CONCAT MELQUARD_OLD_PREFIX_HELP "The user's KAVENTIR directory, "
  "into which cmake --install puts melquard.exe")
get_property(help CACHE CMAKE_INSTALL_PREFIX PROPERTY HELPSTRING)
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT OR help STREQUAL MELQUARD_OLD_PREFIX_HELP)
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH
    "Where cmake --install puts bin/kaventir, lib/kaventir/ and share/" FORCE)
endif()
include(GNUInstallDirs)
set(MELQUARD_GENERATED ${CMAKE_BINARY_DIR}/generated)
find_program(MELQUARD_GZIP gzip)

# The kaventir command (tools/kaventir.in), which starts the program in the
# user's KAVENTIR directory or sets that directory up from the user's
# media. It finds the program at ../lib/kaventir/melquard.exe from its own
# place, so that one script serves an install under any prefix, an
# unpacked package and the build tree's own root below.
configure_file(${CMAKE_SOURCE_DIR}/tools/kaventir.in ${CMAKE_BINARY_DIR}/generated/kaventir @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                   WORLD_EXECUTE)

# The installed layout in the build tree, for the tests: kaventir-root/bin
# holds the command, kaventir-root/lib/kaventir a link to the program.
set(MELQUARD_COMMAND_ROOT ${CMAKE_BINARY_DIR}/kaventir-root)
add_custom_target(kaventir_root ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MELQUARD_COMMAND_ROOT}/bin
          ${MELQUARD_COMMAND_ROOT}/lib/kaventir
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/generated/kaventir
          ${MELQUARD_COMMAND_ROOT}/bin/kaventir
  COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:melquard>
          ${MELQUARD_COMMAND_ROOT}/lib/kaventir/melquard.exe
  DEPENDS melquard ${CMAKE_BINARY_DIR}/generated/kaventir
  COMMENT "Laying out the kaventir command beside the program")
if(TARGET test_e2e)
  add_dependencies(test_e2e kaventir_root)
endif()

install(TARGETS melquard RUNTIME DESTINATION lib/kaventir COMPONENT program)
install(PROGRAMS ${MELQUARD_GENERATED}/kaventir DESTINATION ${CMAKE_INSTALL_BINDIR}
  COMPONENT program)

# gzip -n: no name or time stamp inside, so that a rebuild gives the same
# bytes (Debian's rule for manual pages and changelogs).
set(compressed "")
foreach(file docs/melquard.1 docs/kaventir.1 cmake/debian/changelog)
  get_filename_component(name ${file} NAME)
  add_custom_command(OUTPUT ${MELQUARD_GENERATED}/${name}.gz
    COMMAND ${MELQUARD_GZIP} -9nc ${CMAKE_SOURCE_DIR}/${file} > ${MELQUARD_GENERATED}/${name}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/${file})
  list(APPEND compressed ${MELQUARD_GENERATED}/${name}.gz)
endforeach()
add_custom_target(kaventir_compressed ALL DEPENDS ${compressed})
install(FILES ${MELQUARD_GENERATED}/melquard.1.gz ${MELQUARD_GENERATED}/kaventir.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manual)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright ${MELQUARD_GENERATED}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kaventir COMPONENT doc)

# With the window: the desktop entry (written at install time, for the
# prefix the install is given) and the icon, rendered from the emblem by
# the window's own renderer (tools/emblem_icon.cpp).
set(MELQUARD_ICON_SIZES 16 22 24 32 48 64 128 256)
if(MELQUARD_WINDOW_BUILT)
  option(MELQUARD_INSTALL_DESKTOP "Install the desktop entry and the icon" ON)
  set(excluded EXCLUDE_FROM_ALL)  # off, it stays a component of its own (--component desktop)
  if(MELQUARD_INSTALL_DESKTOP)
    set(excluded "")
  endif()
  install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/desktop_entry.cmake COMPONENT desktop ${excluded})

  add_executable(melquard_emblem_icon ${CMAKE_SOURCE_DIR}/tools/emblem_icon.cpp)
  target_link_libraries(melquard_emblem_icon PRIVATE melquard_system)
  set(icons "")
  foreach(size ${MELQUARD_ICON_SIZES})
    list(APPEND icons ${MELQUARD_GENERATED}/icons/${size}x${size}/apps/kaventir.png)
  endforeach()
  add_custom_command(OUTPUT ${icons}
    COMMAND melquard_emblem_icon ${MELQUARD_GENERATED}/icons ${MELQUARD_ICON_SIZES}
    DEPENDS melquard_emblem_icon
    COMMENT "The icon from the emblem")
  add_custom_target(kaventir_icons ALL DEPENDS ${icons})
  install(DIRECTORY ${MELQUARD_GENERATED}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor
    COMPONENT desktop ${excluded})
endif()

if(BUILD_TESTING)
  # The install puts its pieces under the prefix and nothing else anywhere;
  # the command then leaves a user's own files as they are.
  add_test(NAME install_under_prefix
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
            -DPROGRAM=$<TARGET_FILE:melquard>
            -DWINDOW=${MELQUARD_WINDOW_BUILT} "-DICON_SIZES=${MELQUARD_ICON_SIZES}"
            -DWORK=${CMAKE_BINARY_DIR}/install-check
            -P ${CMAKE_SOURCE_DIR}/tests/install/install_check.cmake)
  set_tests_properties(install_under_prefix PROPERTIES LABELS e2e)
  if(MELQUARD_WINDOW_BUILT)
    add_test(NAME install_desktop_entry
      COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
              -DWORK=${CMAKE_BINARY_DIR}/desktop-check
              -P ${CMAKE_SOURCE_DIR}/tests/install/desktop_entry_check.cmake)
    set_tests_properties(install_desktop_entry PROPERTIES LABELS e2e
      SKIP_REGULAR_EXPRESSION "SKIPPED:")
  endif()
endif()

include(${CMAKE_SOURCE_DIR}/cmake/package.cmake)
