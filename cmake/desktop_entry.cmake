# Run by `cmake --install` (with -DMELQUARD_INSTALL_DESKTOP_ENTRY=ON at
# configure time): kaventir.desktop beside melquard.exe, which starts it in
# its window with the KAVENTIR directory as the current directory. Copy or
# link it into ~/.local/share/applications to have it in the desktop's menu.
set(directory "${CMAKE_INSTALL_PREFIX}")
if(directory MATCHES "[\x01-\x1f\x7f]")
  message(FATAL_ERROR "kaventir.desktop: the directory's name holds a control character: ${directory}")
endif()
# The Exec line quotes the path as a desktop entry's command line takes it
# (\ " ` $ escaped inside double quotes, % doubled); then, as every value,
# its backslashes are doubled once more.
string(REPLACE "\\" "\\\\" quoted "${directory}/melquard.exe")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
string(REPLACE "\\" "\\\\" exec "\"${quoted}\"")
string(REPLACE "\\" "\\\\" path "${directory}")
set(entry "[Desktop Entry]
Type=Application
Name=KAVENTIR
Comment=The KAVENTIR settings screen in a window of its own
Exec=env KAVENTIR_DISPLAY=window ${exec}
Path=${path}
Terminal=false
Categories=System;Emulator;
")
message(STATUS "Installing: $ENV{DESTDIR}${directory}/kaventir.desktop")
file(WRITE "$ENV{DESTDIR}${directory}/kaventir.desktop" "${entry}")
