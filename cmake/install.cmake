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
