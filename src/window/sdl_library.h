// SDL 2, loaded only when a window opens: the program does not link it, so
// that a run in a terminal maps none of SDL's libraries. The functions the
// window uses, as pointers of SDL's own types (its headers are needed at
// build time only).
#pragma once

#include <SDL.h>

#include <string>

struct SDL_SysWMinfo;

namespace Sdl {

// clang-format off
#define MELQUARD_SDL_FUNCTIONS(X)                                                                  \
    X(SDL_Init) X(SDL_Quit) X(SDL_SetHint) X(SDL_GetError) X(SDL_GetCurrentVideoDriver)            \
    X(SDL_GetDisplayUsableBounds) X(SDL_CreateWindow) X(SDL_DestroyWindow) X(SDL_GetWindowFlags)   \
    X(SDL_SetWindowFullscreen) X(SDL_SetWindowMinimumSize) X(SDL_GetWindowID)                      \
    X(SDL_GetWindowPosition)                                                                       \
    X(SDL_CreateRenderer) X(SDL_DestroyRenderer) X(SDL_GetRendererOutputSize)                      \
    X(SDL_CreateTexture) X(SDL_DestroyTexture) X(SDL_UpdateTexture) X(SDL_SetRenderDrawColor)      \
    X(SDL_RenderClear) X(SDL_RenderCopy) X(SDL_RenderPresent) X(SDL_RenderReadPixels)              \
    X(SDL_PollEvent) X(SDL_PumpEvents) X(SDL_StartTextInput)
// clang-format on

struct Library {
#define MELQUARD_SDL_MEMBER(name) decltype(&::name) name = nullptr;
    MELQUARD_SDL_FUNCTIONS(MELQUARD_SDL_MEMBER)
#undef MELQUARD_SDL_MEMBER
    SDL_bool (*SDL_GetWindowWMInfo)(SDL_Window*, SDL_SysWMinfo*) = nullptr;
};

// The library's file name: the SONAME of SDL 2 on Linux.
inline constexpr const char* fileName = "libSDL2-2.0.so.0";

// Loads SDL into `library` (loaded again, the same library comes back);
// false, with `why` saying what failed and `library` untouched, when it
// cannot be loaded or lacks a function.
bool load(Library& library, std::string& why);

}  // namespace Sdl
