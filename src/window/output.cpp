#include "window/output.h"

namespace WindowOutput {

bool create(Output& output, const Sdl::Library* sdl, const char* title, int w, int h,
            std::uint32_t flags, std::string& why) {
    output.sdl = sdl;
    // Nearest scaling: every picture pixel a sharp block.
    sdl->SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // The window's own framebuffer (shared memory on X), not one made
    // through OpenGL: no GPU driver, or its threads, for a few frames.
    sdl->SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    output.window =
        sdl->SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (output.window)
        output.renderer = sdl->SDL_CreateRenderer(output.window, -1, SDL_RENDERER_SOFTWARE);
    // Wayland gives SDL no framebuffer of a window's own, so the software
    // renderer has nowhere to draw: the first renderer that can, there.
    if (output.window && !output.renderer)
        output.renderer = sdl->SDL_CreateRenderer(output.window, -1, 0);
    if (output.renderer)
        output.texture = sdl->SDL_CreateTexture(output.renderer, SDL_PIXELFORMAT_ARGB8888,
                                                SDL_TEXTUREACCESS_STREAMING, WindowPicture::width,
                                                WindowPicture::height);
    if (output.texture) return true;
    why = sdl->SDL_GetError();
    destroy(output);
    return false;
}

void show(Output& output, const WindowPicture::Pixels& pixels) {
    const Sdl::Library& sdl = *output.sdl;
    int w = 0, h = 0;
    sdl.SDL_GetRendererOutputSize(output.renderer, &w, &h);
    const WindowPicture::Rect place = WindowPicture::placement(w, h);
    const SDL_Rect target{place.x, place.y, place.w, place.h};
    sdl.SDL_UpdateTexture(output.texture, nullptr, pixels.data(), WindowPicture::width * 4);
    sdl.SDL_SetRenderDrawColor(output.renderer, 0, 0, 0, 255);
    sdl.SDL_RenderClear(output.renderer);
    sdl.SDL_RenderCopy(output.renderer, output.texture, nullptr, &target);
    sdl.SDL_RenderPresent(output.renderer);
}

void destroy(Output& output) {
    if (!output.sdl) return;
    if (output.texture) output.sdl->SDL_DestroyTexture(output.texture);
    if (output.renderer) output.sdl->SDL_DestroyRenderer(output.renderer);
    if (output.window) output.sdl->SDL_DestroyWindow(output.window);
    output = Output{output.sdl};
}

}  // namespace WindowOutput
