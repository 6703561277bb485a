// What shows the picture: an SDL window with SDL's software renderer (no
// GPU to set up, so the first frame comes fast; the frames are few) where
// the display gives the window a framebuffer (X), SDL's accelerated one
// elsewhere (Wayland), and the picture scaled into it as
// `WindowPicture::placement` says, sharp pixels, black bars.
#pragma once

#include <string>

#include "window/picture.h"
#include "window/sdl_library.h"

namespace WindowOutput {

struct Output {
    const Sdl::Library* sdl = nullptr;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
};

// A window of w x h pixels (SDL's video already initialised); false with
// `why` when SDL refuses.
bool create(Output& output, const Sdl::Library* sdl, const char* title, int w, int h,
            std::uint32_t flags, std::string& why);

// One frame: the picture into its place, the bars black.
void show(Output& output, const WindowPicture::Pixels& pixels);

void destroy(Output& output);

}  // namespace WindowOutput
