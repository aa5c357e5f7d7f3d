// A renderer drawing into a surface a test reads: the software one, or told
// to draw the GPU way (batched triangles) on it.
#pragma once

#include "engine/engine.hpp"

#include <SDL.h>
#include <memory>
#include <string>

namespace render_test {

// The text fonts the drawing tests load (the npm font package).
inline std::string fonts() {
    return std::string(TG_SOURCE_DIR) + "/node_modules/@expo-google-fonts/outfit";
}

// A box placed absolutely at (left, top), of the given size.
inline engine::Node placed(float left, float top, float width, float height) {
    engine::Node n;
    n.position_type = engine::PositionType::Absolute;
    n.left = engine::px(left);
    n.top = engine::px(top);
    n.width = engine::px(width);
    n.height = engine::px(height);
    return n;
}

struct Canvas {
    SDL_Surface* surface;
    SDL_Renderer* sdl;
    std::unique_ptr<engine::Renderer> renderer;
    Canvas(int w, int h, bool batched = false)
        : surface(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32)),
          sdl(SDL_CreateSoftwareRenderer(surface)),
          renderer(std::make_unique<engine::Renderer>(sdl, batched)) {}
    ~Canvas() {
        renderer.reset();
        SDL_DestroyRenderer(sdl);
        SDL_FreeSurface(surface);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    void draw(engine::World& w) {
        renderer->draw(w);
        SDL_RenderPresent(sdl);
    }
    SDL_Color at(int x, int y) const {
        if (x < 0 || y < 0 || x >= surface->w || y >= surface->h) return SDL_Color{0, 0, 0, 0};
        auto* p = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch + x * 4;
        return SDL_Color{p[0], p[1], p[2], p[3]};
    }
    int red(int x, int y) const { return at(x, y).r; }
    // Pixels whose red is over half.
    int lit() const {
        int n = 0;
        for (int y = 0; y < surface->h; ++y)
            for (int x = 0; x < surface->w; ++x)
                n += red(x, y) > 128;
        return n;
    }
    // Pixels that differ from `other`'s (same size).
    int differences(const Canvas& other) const {
        int n = 0;
        for (int y = 0; y < surface->h; ++y)
            for (int x = 0; x < surface->w; ++x) {
                SDL_Color a = at(x, y), b = other.at(x, y);
                n += a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a;
            }
        return n;
    }
};

} // namespace render_test
