# The install under a prefix, run as a test:
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DPROGRAM=... -DWINDOW=ON|OFF -DICON_SIZES=...
#         -DWORK=... -P install_check.cmake
# Under DESTDIR, `cmake --install` puts the command, the program, the
# manual pages, the documents and (with the window) the desktop entry and
# the icons under the prefix and nothing anywhere else; with --strip the
# program is smaller and stays executable. The installed command then
# links melquard.exe into a user's KAVENTIR directory (replacing an older
# copy of the program) and leaves the user's own files byte for byte.
set(pieces bin/kaventir lib/kaventir/melquard.exe share/doc/kaventir/changelog.gz
  share/doc/kaventir/copyright share/man/man1/kaventir.1.gz share/man/man1/melquard.1.gz)
if(WINDOW)
  list(APPEND pieces share/applications/kaventir.desktop)
  foreach(size ${ICON_SIZES})
    list(APPEND pieces share/icons/hicolor/${size}x${size}/apps/kaventir.png)
  endforeach()
endif()
list(SORT pieces)

foreach(case plain with-old-front-end stripped)
  set(staged "${WORK}/${case}/staged")
  set(prefix "${WORK}/${case}/my programs")
  set(installed "${staged}${prefix}")
  set(user "${WORK}/${case}/KAVENTIR")
  file(REMOVE_RECURSE "${WORK}/${case}")
  file(MAKE_DIRECTORY "${staged}" "${user}/GAMES")
  file(WRITE "${user}/zorimbel.com" "the user's emulator")
  file(WRITE "${user}/kaventir.bat" "REM the user's batch file\r\n")
  file(WRITE "${user}/parm.dat" "31211\r\n")
  file(WRITE "${user}/GAMES/keep.txt" "a file in a folder")
  if(case STREQUAL with-old-front-end)
    # An older build of this program, as the earlier install left it.
    file(COPY_FILE "${PROGRAM}" "${user}/melquard.exe")
    file(APPEND "${user}/melquard.exe" "an older build")
  endif()
  file(GLOB_RECURSE before RELATIVE "${user}" "${user}/*")
  foreach(f ${before})
    file(SHA256 "${user}/${f}" hash_${f})
  endforeach()

  set(options "")
  if(case STREQUAL stripped)
    set(options --strip)
  endif()
  set(ENV{DESTDIR} "${staged}")
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix "${prefix}" ${options}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  unset(ENV{DESTDIR})
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${case}: the install failed:\n${output}")
  endif()

  # Under the prefix the pieces, and nothing anywhere else.
  file(GLOB_RECURSE everything LIST_DIRECTORIES false RELATIVE "${staged}" "${staged}/*")
  set(expected "")
  foreach(piece ${pieces})
    file(RELATIVE_PATH path "${staged}" "${installed}/${piece}")
    list(APPEND expected "${path}")
  endforeach()
  list(SORT everything)
  list(SORT expected)
  if(NOT everything STREQUAL expected)
    message(FATAL_ERROR "${case}: the install wrote [${everything}], not [${expected}]")
  endif()

  foreach(page melquard.1 kaventir.1)
    execute_process(COMMAND gzip -dc "${installed}/share/man/man1/${page}.gz"
      OUTPUT_FILE "${WORK}/${case}/${page}" RESULT_VARIABLE result)
    file(SHA256 "${WORK}/${case}/${page}" unpacked)
    file(SHA256 "${SOURCE_DIR}/docs/${page}" written)
    if(NOT result EQUAL 0 OR NOT unpacked STREQUAL written)
      message(FATAL_ERROR "${case}: ${page}.gz is not the source's manual page")
    endif()
  endforeach()

  set(program "${installed}/lib/kaventir/melquard.exe")
  file(SIZE "${program}" installed_size)
  file(SIZE "${PROGRAM}" built_size)
  if(case STREQUAL stripped)
    if(NOT installed_size LESS built_size)
      message(FATAL_ERROR
        "${case}: melquard.exe has ${installed_size} bytes, as many as the built program")
    endif()
  else()
    file(SHA256 "${program}" installed_hash)
    file(SHA256 "${PROGRAM}" built_hash)
    if(NOT installed_hash STREQUAL built_hash)
      message(FATAL_ERROR "${case}: melquard.exe is not the built program")
    endif()
  endif()
  foreach(run "${program}" "${installed}/bin/kaventir")
    execute_process(COMMAND test -x "${run}" RESULT_VARIABLE not_executable)
    if(not_executable)
      message(FATAL_ERROR "${case}: ${run} may not be executed")
    endif()
  endforeach()

  # The command in the user's directory: tovas.com is missing and the
  # user's emulator is not the product's, so it says so and starts
  # nothing, but melquard.exe is linked in by then.
  set(ENV{KAVENTIR_DIR} "${user}")
  execute_process(COMMAND "${installed}/bin/kaventir" RESULT_VARIABLE result
    OUTPUT_VARIABLE output ERROR_VARIABLE output)
  unset(ENV{KAVENTIR_DIR})
  string(CONCAT said "kaventir: zorimbel.com is not the KAVENTIR 5.0 emulator "
    "(KAVENTIR-ZORIMBEL-5.0 is not in its first 512 bytes)\n"
    "kaventir: missing in ${user}: tovas.com (a program of the product)
")
  if(NOT result EQUAL 1 OR NOT output STREQUAL said)
    message(FATAL_ERROR "${case}: kaventir gave ${result}:\n${output}")
  endif()
  file(GLOB_RECURSE after RELATIVE "${user}" "${user}/*")
  set(expected ${before} melquard.exe)
  list(REMOVE_DUPLICATES expected)
  list(SORT expected)
  list(SORT after)
  if(NOT after STREQUAL expected)
    message(FATAL_ERROR "${case}: the directory holds [${after}], not [${expected}]")
  endif()
  foreach(f ${before})
    file(SHA256 "${user}/${f}" now)
    if(NOT f STREQUAL melquard.exe AND NOT now STREQUAL hash_${f})
      message(FATAL_ERROR "${case}: the command changed ${f}")
    endif()
  endforeach()
  file(READ_SYMLINK "${user}/melquard.exe" target)
  file(REAL_PATH "${program}" program_path)
  if(NOT target STREQUAL program_path)
    message(FATAL_ERROR "${case}: melquard.exe links to [${target}], not to [${program_path}]")
  endif()
endforeach()
message(STATUS
  "the install puts its pieces under the prefix; the command leaves the user's files as they were")
