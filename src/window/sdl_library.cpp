#include "window/sdl_library.h"

#include <dlfcn.h>

#include <type_traits>

namespace Sdl {

// Each load takes a reference that is never given back: SDL, once used,
// is not safe to unload, and a second load finds it in memory.
bool load(Library& library, std::string& why) {
    void* handle = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        why = error ? error : std::string(fileName) + " cannot be loaded";
        return false;
    }
    Library found;
    std::string missing;
    const auto take = [&](auto& pointer, const char* name) {
        pointer =
            reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(::dlsym(handle, name));
        if (!pointer) missing += missing.empty() ? name : std::string(", ") + name;
    };
#define MELQUARD_SDL_TAKE(name) take(found.name, #name);
    MELQUARD_SDL_FUNCTIONS(MELQUARD_SDL_TAKE)
#undef MELQUARD_SDL_TAKE
    take(found.SDL_GetWindowWMInfo, "SDL_GetWindowWMInfo");
    if (!missing.empty()) {
        why = std::string(fileName) + " lacks " + missing;
        ::dlclose(handle);
        return false;
    }
    library = found;
    return true;
}

}  // namespace Sdl
