// A screen saved as PNG, read back for its pixels: tests assert colours at chosen points of the
// boxes they know, so a picture that is written but wrong fails.
#pragma once

#include "engine/ui/ui.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <cmath>
#include <string>

namespace testing_support {

struct Picture {
    SDL_Surface* s = nullptr;
    explicit Picture(const std::string& path) {
        if (SDL_Surface* loaded = IMG_Load(path.c_str())) {
            s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
            SDL_FreeSurface(loaded);
        }
    }
    ~Picture() {
        if (s) SDL_FreeSurface(s);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    bool ok() const { return s != nullptr; }
    int width() const { return s ? s->w : 0; }
    int height() const { return s ? s->h : 0; }
    // The colour at a logical point (scale factor 1), as 0..255 channels.
    SDL_Color at(float x, float y) const {
        int px = std::clamp(int(std::floor(x)), 0, s->w - 1),
            py = std::clamp(int(std::floor(y)), 0, s->h - 1);
        const auto* p = static_cast<const Uint8*>(s->pixels) + py * s->pitch + px * 4;
        return SDL_Color{p[0], p[1], p[2], p[3]};
    }
    // Whether the pixel at (x, y) is within `tolerance` of the opaque colour `c` on every channel.
    bool near(float x, float y, engine::Color c, int tolerance = 6) const {
        SDL_Color p = at(x, y);
        auto close = [&](Uint8 got, float want) {
            return std::abs(int(got) - int(std::lround(want * 255))) <= tolerance;
        };
        return close(p.r, c.r) && close(p.g, c.g) && close(p.b, c.b);
    }
};

// The centre of a box, and a point just inside its left edge at half height (beside a label).
inline engine::Vec2 centre_of(const engine::LogicalRect& r) {
    return {r.x + r.width / 2, r.y + r.height / 2};
}

// Whether two boxes share any area.
inline bool overlap(const engine::LogicalRect& a, const engine::LogicalRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

} // namespace testing_support
