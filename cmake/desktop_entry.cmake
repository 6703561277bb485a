# Run by `cmake --install` (and by CPack for the package): the desktop
# entry share/applications/kaventir.desktop under the prefix, which starts
# the prefix's own kaventir command in the window. The command finds the
# KAVENTIR directory itself, so the entry names no directory.
set(prefix "${CMAKE_INSTALL_PREFIX}")
# A desktop entry's value cannot hold a control character. CMake's strings
# have no escape for them, so the class is built from their codes.
string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31
  127 control)
if(prefix MATCHES "[${control}]")
  message(FATAL_ERROR "kaventir.desktop: the prefix's name holds a control character: ${prefix}")
endif()
# The Exec line quotes the path as a desktop entry's command line takes it
# (\ " ` $ escaped inside double quotes, % doubled); then, as every value,
# its backslashes are doubled once more.
string(REPLACE "\\" "\\\\" quoted "${prefix}/bin/kaventir")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
set(command "\"${quoted}\" --window")
# GLib looks for an entry's program before it turns %% into %, and drops an
# entry whose program it cannot find: a path with % reaches sh as $0, data
# rather than code, so that the program GLib looks for is sh.
if(prefix MATCHES "%")
  set(command "sh -c \"exec \\\"\\$0\\\" --window\" \"${quoted}\"")
endif()
string(REPLACE "\\" "\\\\" exec "${command}")
set(entry "[Desktop Entry]
Type=Application
Name=KAVENTIR
GenericName=Display emulator
Comment=The KAVENTIR settings screen in a window of its own
Exec=${exec}
Icon=kaventir
Terminal=false
Categories=System;Emulator;
Keywords=DOS;Hercules;monochrome;
")
set(file "$ENV{DESTDIR}${prefix}/share/applications/kaventir.desktop")
message(STATUS "Installing: ${file}")
file(WRITE "${file}" "${entry}")
