# The desktop entry's install, run as a test:
#   cmake -DBUILD_DIR=... -DWORK=... -P desktop_entry_check.cmake
# For each prefix of the table, `cmake --install --component desktop` under
# DESTDIR writes share/applications/kaventir.desktop and the icons under
# the prefix and nothing else; desktop-file-validate finds nothing to say;
# and launched by GLib's own reader of desktop entries (gio launch), the
# entry starts the prefix's kaventir command (a stand-in that records how)
# with --window alone. A prefix with a control character makes the install
# fail with a line that says so.
foreach(tool desktop-file-validate gio)
  find_program(found_${tool} ${tool})
  if(NOT found_${tool})
    message(STATUS "SKIPPED: ${tool} is not installed (Debian: desktop-file-utils, libglib2.0-bin)")
    return()
  endif()
endforeach()

# The desktop component installed for prefix ${prefix} under DESTDIR
# ${staged}; its exit status in result, what it said in output.
function(install_desktop prefix staged)
  set(ENV{DESTDIR} "${staged}")
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component desktop
                          --prefix "${prefix}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  unset(ENV{DESTDIR})
  set(result "${result}" PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
endfunction()

# Each case: a name, then the prefix below the case's directory.
set(cases
  plain "KAVENTIR"
  spaces "My Old PC/KAVENTIR"
  percent "100% DOS/KAVENTIR %f %u"
  quotes "it's \"quoted\" \$HOME `date`/KAVENTIR"
  signs "a=b [x] #c &d/KAVENTIR")
string(ASCII 9 tab)
list(LENGTH cases count)
math(EXPR last "${count} - 1")
foreach(at RANGE 0 ${last} 2)
  math(EXPR next "${at} + 1")
  list(GET cases ${at} case)
  list(GET cases ${next} below)
  set(prefix "${WORK}/${case}/${below}")
  set(staged "${WORK}/${case}/staged")
  file(REMOVE_RECURSE "${WORK}/${case}")
  file(MAKE_DIRECTORY "${staged}")

  install_desktop("${prefix}" "${staged}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${case}: the install failed:\n${output}")
  endif()
  set(entry "${staged}${prefix}/share/applications/kaventir.desktop")
  file(GLOB_RECURSE written LIST_DIRECTORIES false RELATIVE "${staged}${prefix}" "${staged}/*")
  list(FILTER written EXCLUDE REGEX "^share/icons/hicolor/[0-9]+x[0-9]+/apps/kaventir\\.png$")
  if(NOT written STREQUAL "share/applications/kaventir.desktop")
    message(FATAL_ERROR "${case}: besides the icons the install wrote [${written}] under ${prefix}")
  endif()

  execute_process(COMMAND desktop-file-validate "${entry}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0 OR NOT output STREQUAL "")
    file(READ "${entry}" text)
    message(FATAL_ERROR "${case}: desktop-file-validate says (${result}):\n${output}\n${text}")
  endif()

  # The command the entry names, at the prefix itself (outside DESTDIR):
  # a stand-in that records its own path and its arguments.
  file(MAKE_DIRECTORY "${prefix}/bin")
  file(WRITE "${prefix}/bin/kaventir"
    "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$#\" \"$@\" >\"$0.new\"\n"
    "mv \"$0.new\" \"$0.launched\"\n")
  file(CHMOD "${prefix}/bin/kaventir" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  execute_process(COMMAND gio launch "${entry}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${case}: gio launch failed:\n${output}")
  endif()
  # gio hands the program to a child of its own and returns at once.
  foreach(tenth RANGE 50)
    if(EXISTS "${prefix}/bin/kaventir.launched")
      break()
    endif()
    execute_process(COMMAND sleep 0.1)
  endforeach()
  if(NOT EXISTS "${prefix}/bin/kaventir.launched")
    message(FATAL_ERROR "${case}: the entry started nothing at ${prefix}/bin/kaventir")
  endif()
  file(STRINGS "${prefix}/bin/kaventir.launched" launched)
  set(expected "${prefix}/bin/kaventir" 1 --window)
  if(NOT launched STREQUAL expected)
    message(FATAL_ERROR "${case}: the entry started [${launched}], not [${expected}]")
  endif()
endforeach()

# A control character cannot stand in an entry's value: the install says so.
set(prefix "${WORK}/control/a${tab}b")
install_desktop("${prefix}" "${WORK}/control/staged")
if(result EQUAL 0 OR NOT output MATCHES "holds a control character")
  message(FATAL_ERROR "control: the install of [${prefix}] gave ${result}:\n${output}")
endif()
message(STATUS "the desktop entry starts the prefix's command in the window, whatever the prefix")
