# Run by `cmake --install` (with -DMELQUARD_INSTALL_DESKTOP_ENTRY=ON at
# configure time): kaventir.desktop beside melquard.exe, which starts it in
# its window with the KAVENTIR directory as the current directory. Copy or
# link it into ~/.local/share/applications to have it in the desktop's menu.
set(directory "${CMAKE_INSTALL_PREFIX}")
# A desktop entry's value cannot hold a control character. CMake's strings
# have no escape for them, so the class is built from their codes.
string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31
  127 control)
if(directory MATCHES "[${control}]")
  message(FATAL_ERROR "kaventir.desktop: the directory's name holds a control character: ${directory}")
endif()
# The Exec line quotes the path as a desktop entry's command line takes it
# (\ " ` $ escaped inside double quotes, % doubled); then, as every value,
# its backslashes are doubled once more. The path reaches sh as $0, data
# rather than code: `env NAME=VALUE path` would take a path holding "=" for
# one more variable.
string(REPLACE "\\" "\\\\" quoted "${directory}/melquard.exe")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
set(command "sh -c \"KAVENTIR_DISPLAY=window exec \\\"\\$0\\\"\" \"${quoted}\"")
string(REPLACE "\\" "\\\\" exec "${command}")
string(REPLACE "\\" "\\\\" path "${directory}")
set(entry "[Desktop Entry]
Type=Application
Name=KAVENTIR
Comment=The KAVENTIR settings screen in a window of its own
Exec=${exec}
Path=${path}
Terminal=false
Categories=System;Emulator;
")
message(STATUS "Installing: $ENV{DESTDIR}${directory}/kaventir.desktop")
file(WRITE "$ENV{DESTDIR}${directory}/kaventir.desktop" "${entry}")
