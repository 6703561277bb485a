# The window (src/window/): built where SDL 2's headers (Debian: libsdl2-dev)
# and an 8 x 14 console font with a Unicode table (console-setup-linux) are
# there at build time; otherwise the program builds without it and says so.
# SDL itself is loaded when a window opens, never linked.
option(MELQUARD_WINDOW "Build the window where SDL's headers and the font are there" ON)

find_path(MELQUARD_SDL2_INCLUDE_DIR SDL.h PATH_SUFFIXES SDL2)
# The console fonts of the VGA's 8 x 14 glyphs, the one that covers most of
# code page 437 with glyphs of its own first: FullGreek-VGA14 has 245 of its
# 256 characters, and real double lines, where Uni2-VGA14 (248) and
# Lat15-VGA14 (221) draw the double lines as single ones.
find_file(MELQUARD_WINDOW_FONT NAMES FullGreek-VGA14.psf.gz Uni2-VGA14.psf.gz Lat15-VGA14.psf.gz
  PATHS /usr/share/consolefonts /usr/share/kbd/consolefonts NO_DEFAULT_PATH)
find_program(MELQUARD_GZIP gzip)

if(MELQUARD_WINDOW AND MELQUARD_SDL2_INCLUDE_DIR AND MELQUARD_WINDOW_FONT AND MELQUARD_GZIP)
  set(generated ${CMAKE_BINARY_DIR}/generated/window)
  file(MAKE_DIRECTORY ${generated})
  add_executable(melquard_psf_glyphs ${CMAKE_SOURCE_DIR}/cmake/psf_glyphs.cpp
    ${CMAKE_SOURCE_DIR}/src/console/code_page_437.cpp)
  target_include_directories(melquard_psf_glyphs PRIVATE ${CMAKE_SOURCE_DIR}/src)
  add_custom_command(OUTPUT ${generated}/font.cpp
    COMMAND ${MELQUARD_GZIP} -dc ${MELQUARD_WINDOW_FONT} > ${generated}/font.psf
    COMMAND melquard_psf_glyphs ${generated}/font.psf ${generated}/font.cpp
    DEPENDS melquard_psf_glyphs ${MELQUARD_WINDOW_FONT}
    COMMENT "The window's glyphs from ${MELQUARD_WINDOW_FONT}")
  target_sources(melquard_window PRIVATE ${generated}/font.cpp)
  target_include_directories(melquard_window PUBLIC ${MELQUARD_SDL2_INCLUDE_DIR})
  target_compile_definitions(melquard_window PUBLIC MELQUARD_WINDOW)
  target_link_libraries(melquard_window PUBLIC ${CMAKE_DL_LIBS})
  melquard_window_sources(${CMAKE_SOURCE_DIR} ON)
  message(STATUS "window: built (SDL 2 from ${MELQUARD_SDL2_INCLUDE_DIR}, glyphs from ${MELQUARD_WINDOW_FONT})")

  # The desktop entry and the icon (cmake/install.cmake) go with the window.
  set(MELQUARD_WINDOW_BUILT ON)
else()
  melquard_window_sources(${CMAKE_SOURCE_DIR} OFF)
  set(missing "")
  if(NOT MELQUARD_SDL2_INCLUDE_DIR)
    list(APPEND missing "SDL 2's headers (Debian: libsdl2-dev)")
  endif()
  if(NOT MELQUARD_WINDOW_FONT)
    list(APPEND missing "an 8 x 14 console font (Debian: console-setup-linux)")
  endif()
  if(NOT MELQUARD_GZIP)
    list(APPEND missing "gzip")
  endif()
  list(JOIN missing " and " missing)
  if(NOT MELQUARD_WINDOW)
    message(STATUS "window: not built (MELQUARD_WINDOW=OFF); the program runs in terminals only")
  else()
    message(STATUS "window: not built, for lack of ${missing}; the program runs in terminals only")
  endif()
endif()
