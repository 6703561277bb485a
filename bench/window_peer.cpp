// The window's peer: a least SDL program, written apart from the program
// and sharing none of its code: a window, a streaming 720 x 350 texture,
// the picture uploaded and presented, then SDL's own wait for events. It
// is told where in the window the picture goes and given the pictures, so
// that it shows what the program shows; how they are made and shown is its
// own. A key moves on to the next scene, a scene of two pictures turns
// between them every 320 ms, a hidden window draws nothing.
//
//   melquard_window_peer SCENES X Y W H WINDOW_WIDTH WINDOW_HEIGHT
//
// SCENES: a file of scenes: the scene to go back to after the last, as 4
// bytes, then each scene's count of pictures (one, or two for the blink's
// phases), as 4 bytes, and each picture's 720 x 350 ARGB pixels.
//
// The one choice it shares with the program is SDL's cheapest way to a
// window's pixels on X: the software renderer on the window's own
// framebuffer. SDL's default (a renderer through OpenGL) starts some 60 ms
// later on a display without a GPU; a peer that slow would hide any cost.
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int pictureWidth = 720;
constexpr int pictureHeight = 350;
constexpr Uint32 blinkPhaseMs = 320;

using Picture = std::vector<std::uint32_t>;
using Scene = std::vector<Picture>;

bool readScenes(const char* path, std::vector<Scene>& scenes, std::uint32_t& loop) {
    FILE* in = std::fopen(path, "rb");
    if (!in) return false;
    if (std::fread(&loop, sizeof loop, 1, in) != 1) loop = 0;
    for (std::uint32_t count = 0; std::fread(&count, sizeof count, 1, in) == 1;) {
        if (count < 1 || count > 2) break;
        Scene scene(count, Picture(pictureWidth * pictureHeight));
        for (Picture& p : scene)
            if (std::fread(p.data(), sizeof p[0], p.size(), in) != p.size()) scene.clear();
        if (scene.empty()) break;
        scenes.push_back(std::move(scene));
    }
    std::fclose(in);
    return loop < scenes.size();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Scene> scenes;
    std::uint32_t loop = 0;
    if (argc != 8 || !readScenes(argv[1], scenes, loop)) {
        std::fprintf(stderr,
                     "usage: melquard_window_peer SCENES X Y W H WINDOW_WIDTH WINDOW_HEIGHT\n");
        return 2;
    }
    const SDL_Rect place{std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                         std::atoi(argv[5])};
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "melquard_window_peer: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("peer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          std::atoi(argv[6]), std::atoi(argv[7]), 0);
    SDL_Renderer* renderer =
        window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Texture* texture =
        renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, pictureWidth, pictureHeight)
                 : nullptr;
    if (!texture) {
        std::fprintf(stderr, "melquard_window_peer: %s\n", SDL_GetError());
        return 1;
    }
    const Uint32 epoch = SDL_GetTicks();
    std::size_t scene = 0, shownScene = 0, shownPhase = 0;
    bool redraw = true;
    for (;;) {
        const bool hidden = SDL_GetWindowFlags(window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED);
        const bool blinks = scenes[scene].size() == 2;
        const Uint32 since = SDL_GetTicks() - epoch;
        const std::size_t phase = blinks ? since / blinkPhaseMs % 2 : 0;
        if (!hidden && (redraw || scene != shownScene || phase != shownPhase)) {
            SDL_UpdateTexture(texture, nullptr, scenes[scene][phase].data(), pictureWidth * 4);
            SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, texture, nullptr, &place);
            SDL_RenderPresent(renderer);
            shownScene = scene;
            shownPhase = phase;
            redraw = false;
        }
        SDL_Event event;
        const bool got = !hidden && blinks
                             ? SDL_WaitEventTimeout(&event, blinkPhaseMs - since % blinkPhaseMs)
                             : SDL_WaitEvent(&event);
        for (bool more = got; more; more = SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) return 0;
            if (event.type == SDL_KEYDOWN && !event.key.repeat)
                scene = scene + 1 < scenes.size() ? scene + 1 : loop;
            if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED)
                redraw = true;
        }
    }
}
