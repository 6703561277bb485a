# The floors of the house: one static library per folder of src/, each
# linked to the floor below it, each compiled with only its own folder and
# the lower floors' folders reachable as "folder/file.h". An include against
# the floors (a lower folder including a higher one, or a folder including
# its neighbour on the same floor) finds no file and fails the build.
#
# Used by the main build and by the fuzzers' nested build (fuzz/), so that
# both build the same targets from the same sources.

# Each folder of src/ and its floor; a folder reaches the folders of lower
# floors and its own.
set(MELQUARD_FLOORS
  ground:0
  console:1 runtime:1
  settings:2 presentation:2
  terminal:3 window:3
  launch:4
  control:5)

# melquard_floors(SOURCE_ROOT): the targets melquard_<folder> and the
# INTERFACE target melquard_system that links them all (for the program, the
# tests, the fuzzers and the benchmark, which may include any header).
function(melquard_floors root)
  set(links ${CMAKE_BINARY_DIR}/floors)
  set(folders "")
  foreach(entry ${MELQUARD_FLOORS})
    string(REPLACE ":" ";" entry ${entry})
    list(GET entry 0 folder)
    list(GET entry 1 floor)
    list(APPEND folders ${folder})
    set(floor_of_${folder} ${floor})
  endforeach()

  foreach(folder ${folders})
    # The folders this one reaches, as links in a directory of its own.
    set(reach ${links}/${folder})
    file(REMOVE_RECURSE ${reach})
    file(MAKE_DIRECTORY ${reach})
    set(below "")
    foreach(other ${folders})
      if(other STREQUAL folder OR floor_of_${other} LESS floor_of_${folder})
        file(CREATE_LINK ${root}/src/${other} ${reach}/${other} SYMBOLIC)
      endif()
      math(EXPR under "${floor_of_${folder}} - 1")
      if(floor_of_${other} EQUAL under)
        list(APPEND below melquard_${other})
      endif()
    endforeach()

    file(GLOB sources CONFIGURE_DEPENDS ${root}/src/${folder}/*.cpp)
    add_library(melquard_${folder} STATIC ${sources})
    target_include_directories(melquard_${folder} PRIVATE ${reach})
    target_link_libraries(melquard_${folder} PUBLIC ${below})
  endforeach()

  add_library(melquard_system INTERFACE)
  target_include_directories(melquard_system INTERFACE ${root}/src)
  foreach(folder ${folders})
    target_link_libraries(melquard_system INTERFACE melquard_${folder})
  endforeach()
  set(MELQUARD_FLOOR_FOLDERS ${folders} PARENT_SCOPE)
endfunction()

# melquard_window_sources(BUILT): the window's target compiles either its
# real sources or window_absent.cpp, and its place in the displays' list
# (window_display.cpp) in both.
function(melquard_window_sources root built)
  file(GLOB sources ${root}/src/window/*.cpp)
  set(absent ${root}/src/window/window_absent.cpp)
  list(REMOVE_ITEM sources ${absent} ${root}/src/window/window_display.cpp)
  if(built)
    set_source_files_properties(${absent} TARGET_DIRECTORY melquard_window
      PROPERTIES HEADER_FILE_ONLY ON)
  else()
    set_source_files_properties(${sources} TARGET_DIRECTORY melquard_window
      PROPERTIES HEADER_FILE_ONLY ON)
  endif()
endfunction()
