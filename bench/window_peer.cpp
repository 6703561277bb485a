// The window's peer: the least an SDL program does to show the program's
// pictures as its window shows them. The same hints, renderer, texture and
// window size; each scene's pictures, already made, scaled into the same
// place; a key moves on to the next scene, a scene of two pictures turns
// between them at the blink's rate, a hidden window draws nothing, and the
// wait is a poll on the display's connection. What the program does beyond
// this (its screens, its picture of the cells) is what the table compares.
//
//   melquard_window_peer SCENES X Y W H WINDOW_WIDTH WINDOW_HEIGHT
//
// SCENES: a file of scenes: the scene to go back to after the last, as 4
// bytes, then each scene's count of pictures (one, or two for the blink's
// phases), as 4 bytes, and each picture's 720 x 350 ARGB pixels.
#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int pictureWidth = 720;
constexpr int pictureHeight = 350;
constexpr long long blinkPhaseMs = 320;

using Picture = std::vector<std::uint32_t>;
using Scene = std::vector<Picture>;

long long nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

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
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "melquard_window_peer: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window =
        SDL_CreateWindow("KAVENTIR peer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         std::atoi(argv[6]), std::atoi(argv[7]), SDL_WINDOW_RESIZABLE);
    SDL_Renderer* renderer =
        window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Texture* texture =
        renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, pictureWidth, pictureHeight)
                 : nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!texture || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        std::fprintf(stderr, "melquard_window_peer: no window on X: %s\n", SDL_GetError());
        return 1;
    }
    Display* display = info.info.x11.display;
    const long long epoch = nowMs();
    std::size_t scene = 0, shownScene = 0;
    std::size_t shownPhase = 0;
    bool lost = true;  // nothing drawn yet, or the picture gone
    for (;;) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) return 0;
            if (event.type == SDL_KEYDOWN && !event.key.repeat)
                scene = scene + 1 < scenes.size() ? scene + 1 : loop;
            if (event.type == SDL_WINDOWEVENT &&
                (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 event.window.event == SDL_WINDOWEVENT_SHOWN ||
                 event.window.event == SDL_WINDOWEVENT_RESTORED ||
                 event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
                lost = true;
        }
        const bool hidden = SDL_GetWindowFlags(window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED);
        const bool blinks = scenes[scene].size() == 2;
        const long long sinceEpoch = nowMs() - epoch;
        const std::size_t phase =
            blinks ? static_cast<std::size_t>(sinceEpoch / blinkPhaseMs % 2) : 0;
        if (!hidden && (lost || scene != shownScene || phase != shownPhase)) {
            SDL_UpdateTexture(texture, nullptr, scenes[scene][phase].data(), pictureWidth * 4);
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, texture, nullptr, &place);
            SDL_RenderPresent(renderer);
            shownScene = scene;
            shownPhase = phase;
            lost = false;
            continue;  // whatever came meanwhile, before the wait
        }
        const int timeout =
            !hidden && blinks ? static_cast<int>(blinkPhaseMs - sinceEpoch % blinkPhaseMs) : -1;
        // Xlib's flush also reads what has come in: that is not waited for.
        XFlush(display);
        if (XEventsQueued(display, QueuedAlready) > 0) continue;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        ::poll(&connection, 1, timeout);
    }
}
