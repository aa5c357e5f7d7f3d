// Triangles written row by row must be SDL's software triangles pixel for
// pixel: each case draws the same triangles both ways and compares every pixel.
#include "engine/render/raster.hpp"

#include <SDL.h>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace engine;

namespace {

struct Triangles {
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    void add(SDL_FPoint a, SDL_FPoint b, SDL_FPoint c, SDL_Color ca, SDL_Color cb, SDL_Color cc) {
        int o = int(vertices.size());
        vertices.push_back({a, ca, {0, 0}});
        vertices.push_back({b, cb, {0, 0}});
        vertices.push_back({c, cc, {0, 0}});
        indices.insert(indices.end(), {o, o + 1, o + 2});
    }
};

constexpr int W = 120, H = 90;
constexpr SDL_Color red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, dim{10, 20, 30, 255};

struct Surface {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_RGBA32);
    Surface() { SDL_FillRect(s, nullptr, 0x11223344); }
    ~Surface() { SDL_FreeSurface(s); }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
};

// Pixels where SDL's software renderer and fill_triangles differ.
int differences(const Triangles& t, SDL_Rect clip) {
    Surface sdl, ours;
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(sdl.s);
    SDL_RenderSetClipRect(r, &clip);
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    SDL_RenderGeometry(r, nullptr, t.vertices.data(), int(t.vertices.size()), t.indices.data(),
                       int(t.indices.size()));
    SDL_RenderFlush(r);
    SDL_DestroyRenderer(r);
    EXPECT_TRUE(fill_triangles(ours.s, clip, t.vertices.data(), int(t.vertices.size()), t.indices.data(),
                               int(t.indices.size())));
    int n = 0;
    for (int i = 0; i < W * H; ++i)
        n += static_cast<Uint32*>(sdl.s->pixels)[i] != static_cast<Uint32*>(ours.s->pixels)[i];
    return n;
}

TEST(Raster, TrianglesAreSdlsPixelForPixel) {
    const SDL_Rect all{0, 0, W, H};
    struct Case {
        const char* what;
        Triangles t;
        SDL_Rect clip;
    };
    std::vector<Case> cases;
    {
        // Long thin gradient columns at fractional x, as a terrain strip makes.
        Triangles t;
        for (int i = 0; i < 200; ++i) {
            float x0 = float(i) * 0.61f, x1 = float(i + 1) * 0.61f;
            float y0 = 30 + 12 * std::sin(float(i) * 0.1f), y1 = 30 + 12 * std::sin(float(i + 1) * 0.1f);
            t.add({x0, y0}, {x0, 90}, {x1, y1}, green, dim, green);
            t.add({x0, 90}, {x1, 90}, {x1, y1}, dim, dim, green);
        }
        cases.push_back({"terrain strip", t, all});
    }
    {
        // Level top and bottom edges, both windings, a corner on a whole pixel.
        Triangles t;
        t.add({10, 10}, {50, 10}, {30, 40}, red, green, blue);
        t.add({60.5f, 40.5f}, {80, 10.2f}, {100.7f, 40.5f}, red, green, blue);
        t.add({30, 80}, {50, 50}, {10, 80}, blue, red, green);
        cases.push_back({"level edges", t, all});
    }
    {
        // Corners off the surface on every side, under a clip.
        Triangles t;
        t.add({-40.3f, 20}, {60, -30.8f}, {70, 130}, red, green, blue);
        t.add({200, 10}, {20.4f, 88.9f}, {119.9f, 200}, green, blue, red);
        cases.push_back({"clipped", t, SDL_Rect{7, 5, 90, 70}});
    }
    {
        // A point, a line and a sliver: nothing or a few pixels.
        Triangles t;
        t.add({5, 5}, {5, 5}, {5, 5}, red, green, blue);
        t.add({5, 5}, {50, 50}, {95, 95}, red, green, blue);
        t.add({0, 0}, {119, 1}, {119, 0.5f}, red, green, blue);
        cases.push_back({"degenerate", t, all});
    }
    {
        // Many overlapping triangles in any orientation, drawn in order.
        Triangles t;
        std::mt19937 rng(21);
        std::uniform_real_distribution<float> x(-20, W + 20), y(-20, H + 20);
        std::uniform_int_distribution<int> c(0, 255);
        auto colour = [&] { return SDL_Color{Uint8(c(rng)), Uint8(c(rng)), Uint8(c(rng)), 255}; };
        for (int i = 0; i < 300; ++i)
            t.add({x(rng), y(rng)}, {x(rng), y(rng)}, {x(rng), y(rng)}, colour(), colour(), colour());
        cases.push_back({"random", t, all});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(differences(c.t, c.clip), 0);
    }
}

TEST(Raster, WhatItCannotDrawAsSdlDoesIsLeftUntouched) {
    const SDL_Rect all{0, 0, W, H};
    Triangles uniform, far, nan, bad_index;
    // SDL draws a pair of one-colour triangles that make a rectangle as a rectangle.
    uniform.add({10, 10}, {50, 10}, {30, 40}, red, green, blue);
    uniform.add({10.5f, 50}, {50, 50}, {50, 80.5f}, red, red, red);
    far.add({10, 10}, {1e6f, 10}, {30, 40}, red, green, blue);
    nan.add({10, 10}, {NAN, 10}, {30, 40}, red, green, blue);
    bad_index.add({10, 10}, {50, 10}, {30, 40}, red, green, blue);
    bad_index.indices.back() = 3;
    for (const Triangles* t : {&uniform, &far, &nan, &bad_index}) {
        Surface s;
        EXPECT_FALSE(fill_triangles(s.s, all, t->vertices.data(), int(t->vertices.size()), t->indices.data(),
                                    int(t->indices.size())));
        EXPECT_EQ(static_cast<Uint32*>(s.s->pixels)[25 * W + 30], 0x11223344u);
    }
    // Channels of other than 8 bits are SDL's to map.
    SDL_Surface* s565 = SDL_CreateRGBSurfaceWithFormat(0, W, H, 16, SDL_PIXELFORMAT_RGB565);
    Triangles t;
    t.add({10, 10}, {50, 10}, {30, 40}, red, green, blue);
    EXPECT_FALSE(fill_triangles(s565, all, t.vertices.data(), 3, t.indices.data(), 3));
    SDL_FreeSurface(s565);
}

} // namespace
