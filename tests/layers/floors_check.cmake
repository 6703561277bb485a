# Do the floors hold? For each folder of src/, a scratch file compiled with
# that folder's own include directories asks for one header of every
# folder: those of its own floor's neighbours and of higher floors must not
# be found, those of lower floors and its own must. A failure names the
# folder and the header.
#   cmake -DCOMPILER=... -DSOURCE_DIR=... -DWORK=... -DFLOORS=a:0|b:1...
#         -DINCLUDES_<folder>=dir|dir... -P floors_check.cmake
string(REPLACE "|" ";" floors "${FLOORS}")
set(folders "")
foreach(entry ${floors})
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 folder)
  list(GET entry 1 floor_of_${folder})
  list(APPEND folders ${folder})
  file(GLOB headers RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/${folder}/*.h)
  list(SORT headers)
  list(GET headers 0 header_of_${folder})
endforeach()

file(MAKE_DIRECTORY ${WORK})
set(failures "")
foreach(folder ${folders})
  set(text "")
  foreach(other ${folders})
    set(h ${header_of_${other}})
    if(other STREQUAL folder OR floor_of_${other} LESS floor_of_${folder})
      string(APPEND text "#if !__has_include(\"${h}\")\n#error ${folder} does not reach ${h}\n#endif\n")
    else()
      string(APPEND text "#if __has_include(\"${h}\")\n#error ${folder} reaches ${h}\n#endif\n")
    endif()
  endforeach()
  set(copy ${WORK}/${folder}.cpp)
  file(WRITE ${copy} "${text}")
  string(REPLACE "|" ";" includes "${INCLUDES_${folder}}")
  set(flags "")
  foreach(dir ${includes})
    list(APPEND flags -I${dir})
  endforeach()
  execute_process(COMMAND ${COMPILER} -std=c++20 -E ${flags} -x c++ ${copy}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    string(APPEND failures "${folder}:\n${out}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "the floors do not hold:\n${failures}")
endif()
