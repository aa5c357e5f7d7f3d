#include "engine/assets/image_codec.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <dlfcn.h>

namespace engine::image_codec {

namespace {

#if defined(__APPLE__)
constexpr const char* LIBRARY = "libSDL2_image-2.0.0.dylib";
#else
constexpr const char* LIBRARY = "libSDL2_image-2.0.so.0";
#endif

// The calls made, looked up in the loaded library.
struct Calls {
    decltype(&IMG_Load_RW) load_rw = nullptr;
    decltype(&IMG_SavePNG) save_png = nullptr;
};

// Loaded once, by whichever thread asks first; null when the library or a
// call is missing (every image then fails to load, and says why).
const Calls* calls() {
    static const Calls* loaded = []() -> const Calls* {
        void* library = dlopen(LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        static Calls c;
        c.load_rw = reinterpret_cast<decltype(c.load_rw)>(dlsym(library, "IMG_Load_RW"));
        c.save_png = reinterpret_cast<decltype(c.save_png)>(dlsym(library, "IMG_SavePNG"));
        return c.load_rw && c.save_png ? &c : nullptr;
    }();
    return loaded;
}

void missing() {
    SDL_SetError("the image library %s cannot be loaded", LIBRARY);
}

} // namespace

SDL_Surface* load(SDL_RWops* rw) {
    const Calls* c = calls();
    if (!c) {
        if (rw) SDL_RWclose(rw);
        missing();
        return nullptr;
    }
    return c->load_rw(rw, 1);
}

bool save_png(SDL_Surface* surface, const char* path) {
    const Calls* c = calls();
    if (!c) {
        missing();
        return false;
    }
    return c->save_png(surface, path) == 0;
}

} // namespace engine::image_codec
