// UI boxes drawn the GPU way (batched triangles, corners of rounded boxes from
// pictures in the glyph atlas), here on a software renderer told to draw that
// way: a box and its border, rounded or square, cover exactly the pixels whose centres
// lie inside them, at fractional places and scales; a translucent fill right
// after an opaque one is drawn; the first frame of new nodes is drawn in as
// few calls as the next; what opaque boxes drawn later hide is left out or
// cut back, with the same pixels, and a panel over one colour is drawn as
// their blend; flat fills drawn in one pipeline give the
// pixels of the usual way.
#include "engine/canvas.hpp"
#include "engine/engine.hpp"
#include "engine/render/batch.hpp"

#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace engine;
using render_test::Canvas;
using render_test::placed;

namespace {

// Whether (x, y) is inside the box [x0, x1] x [y0, y1] rounded by `r`.
bool inside(float x, float y, float x0, float y0, float x1, float y1, float r) {
    if (x < x0 || y < y0 || x >= x1 || y >= y1) return false;
    if (r <= 0) return true;
    float dx = std::max({0.f, x0 + r - x, x - (x1 - r)}), dy = std::max({0.f, y0 + r - y, y - (y1 - r)});
    return dx * dx + dy * dy <= r * r;
}

TEST(BatchedDrawing, BoxesCoverThePixelsInsideThem) {
    struct Case {
        float scale, left, top, width, height, radius, border;
        const char* why;
    };
    const Case cases[] = {
        {1, 10, 12, 77, 64, 10, 1, "a panel with a thin border, whole pixels"},
        {1, 10.3f, 12.8f, 77.4f, 60.6f, 14, 1, "a button at fractional places"},
        {1, 9.6f, 11.2f, 90, 40, 8, 3, "a thick border"},
        {1.5f, 10.3f, 12.7f, 70, 50.4f, 10.5f, 1, "scale 1.5: fractional radius and band"},
        {1, 10.3f, 12.7f, 60, 24.4f, 999, 2, "a small pill: the radius is shrunk to half the height"},
        {1, 10.5f, 12.5f, 50, 50, 6, 0, "no border, edges on pixel centres"},
        {1, 10, 12, 40, 30, 2, 3, "a border wider than the radius"},
        {1, 10.3f, 12.8f, 20.4f, 20, 0, 3, "a square cell: its border colour, then the inside"},
        {1.5f, 10.3f, 12.8f, 20, 20, 0, 1, "a square cell at scale 1.5"},
    };
    const Color fill = Color::srgb8(40, 200, 90), edge = Color::srgb8(250, 200, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        App app;
        Headless h(app, 200, 120, c.scale, render_test::fonts());
        app.insert_resource(ClearColor{Color::srgb8(0, 0, 0)});
        World& w = app.world();
        h.finish_loading();
        Node n = placed(c.left, c.top, c.width, c.height);
        n.border = UiRect::all(px(c.border));
        w.spawn(n, BackgroundColor{fill}, BorderColor::all(edge), BorderRadius::all(px(c.radius)));
        h.frame();
        Canvas canvas(int(200 * c.scale), int(120 * c.scale), true);
        canvas.draw(w);

        float s = c.scale, b = c.border * s;
        float x0 = c.left * s, y0 = c.top * s, x1 = (c.left + c.width) * s, y1 = (c.top + c.height) * s;
        float r = std::min({c.radius * s, (x1 - x0) / 2, (y1 - y0) / 2});
        // 0 outside, 1 in the border, 2 inside it.
        auto part = [&](float x, float y) {
            if (!inside(x, y, x0, y0, x1, y1, r)) return 0;
            if (b <= 0) return 2;
            return inside(x, y, x0 + b, y0 + b, x1 - b, y1 - b, std::max(0.f, r - b)) ? 2 : 1;
        };
        int wrong = 0, checked = 0;
        for (int y = 0; y < canvas.surface->h; ++y)
            for (int x = 0; x < canvas.surface->w; ++x) {
                float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
                int expected = part(cx, cy);
                // A centre within a hair of an edge may fall either way.
                const float hair = 0.02f;
                if (part(cx - hair, cy - hair) != expected || part(cx + hair, cy + hair) != expected ||
                    part(cx - hair, cy + hair) != expected || part(cx + hair, cy - hair) != expected)
                    continue;
                SDL_Color got = canvas.at(x, y);
                SDL_Color want = expected == 0   ? SDL_Color{0, 0, 0, 255}
                                 : expected == 1 ? SDL_Color{250, 200, 20, 255}
                                                 : SDL_Color{40, 200, 90, 255};
                ++checked;
                if (std::abs(got.r - want.r) > 2 || std::abs(got.g - want.g) > 2 ||
                    std::abs(got.b - want.b) > 2) {
                    if (wrong < 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(got.r) << ","
                                      << int(got.g) << "," << int(got.b) << ", not part " << expected;
                    ++wrong;
                }
            }
        EXPECT_EQ(wrong, 0) << "of " << checked;
    }
}

TEST(BatchedDrawing, ATranslucentFillAfterAnOpaqueOneIsDrawn) {
    // A small translucent box joins the run of the glyph atlas's white texel
    // (it was once sent with indices counted before the opaque run went
    // out, and SDL dropped it); a large one is blended untextured.
    for (float size : {30.f, 80.f}) {
        SCOPED_TRACE(size);
        App app;
        Headless h(app, 200, 100, 1, render_test::fonts());
        app.insert_resource(ClearColor{Color::srgb8(0, 0, 0)});
        World& w = app.world();
        h.finish_loading();
        auto box = [&](float left, Color c) {
            Node n = placed(left, 10, size, size);
            w.spawn(n, BackgroundColor{c});
        };
        box(5, Color::srgb8(200, 0, 0));
        box(100, Color{0, 0, 1, 0.5f});
        h.frame();
        Canvas canvas(200, 100, true);
        canvas.draw(w);
        int mid = 10 + int(size) / 2;
        EXPECT_EQ(canvas.at(5 + int(size) / 2, mid).r, 200);
        EXPECT_NEAR(canvas.at(100 + int(size) / 2, mid).b, 128, 2) << "half blue over black";
    }
}

// New nodes bring glyphs and corner pictures the atlas lacks. They reach its
// texture before anything is drawn, not between draws (which would cut the
// frame's runs and make a driver finish the draws sent so far): the first
// frame of new nodes takes the calls the next one takes, and looks the same.
TEST(BatchedDrawing, TheFirstFrameOfNewNodesTakesNoMoreCallsThanTheNext) {
    App app;
    Headless h(app, 200, 160, 1, render_test::fonts());
    app.insert_resource(ClearColor{Color::srgb8(0, 0, 0)});
    World& w = app.world();
    auto font = w.resource_mut<AssetServer>().load_font("700Bold/Outfit_700Bold.ttf");
    h.finish_loading();
    for (int i = 0; i < 3; ++i) {
        Node n = placed(10, 10 + 48 * float(i), 170, 40);
        n.border = UiRect::all(px(1 + i));
        w.spawn(n, BackgroundColor{Color::srgb8(40, 60, 90)}, BorderColor::all(Color::srgb8(250, 200, 20)),
                BorderRadius::all(px(6 + 4 * float(i))), Text{"Box " + std::to_string(i) + " of three"},
                TextFont{font, 14 + 3 * float(i), {}}, TextColor{Color::srgb8(255, 255, 255)});
    }
    h.frame();
    Canvas canvas(200, 160, true);
    canvas.draw(w);
    int first_calls = canvas.renderer->last_calls();
    std::vector<SDL_Color> first;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 200; ++x)
            first.push_back(canvas.at(x, y));
    canvas.draw(w);
    EXPECT_EQ(first_calls, canvas.renderer->last_calls());
    int differ = 0, lit = 0;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 200; ++x) {
            SDL_Color a = first[std::size_t(y) * 200 + std::size_t(x)], b = canvas.at(x, y);
            differ += a.r != b.r || a.g != b.g || a.b != b.b;
            lit += a.r > 200 && a.g > 200 && a.b > 200;
        }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(lit, 30) << "the text is drawn";
}

// Boxes under later opaque boxes are left out (whole, text too) or cut back
// (one side covered), and the frame still shows what drawing every box in
// order shows: here worked out pixel by pixel, at scales 1 and 1.5. The clip
// of an opaque box limits what it hides.
TEST(BatchedDrawing, WhatLaterOpaqueBoxesHideIsLeftOutWithTheSamePixels) {
    struct Box {
        float left, top, width, height;
        Color color;
        bool clipped; // inside the clipping parent at (0, 0, 100, 60)
    };
    const Color blue{0, 0, 1, 0.5f}, green = Color::srgb8(40, 200, 90), red = Color::srgb8(220, 30, 30),
                                     grey = Color::srgb8(120, 120, 120);
    // Edges on even pixels: SDL's software renderer turns a lone four-corner
    // run into a rectangle fill of its own, which rounds fractional edges.
    const std::vector<Box> boxes = {
        {10, 70, 60, 30, blue, false},  // its right side under the green one: cut back
        {60, 76, 10, 8, red, false},    // wholly under the green one: left out
        {120, 70, 50, 30, grey, false}, // wholly under the green one with its text
        {40, 66, 140, 44, green, false},
        {50, 20, 80, 30, red, false},   // reaches out of the clip: cut back to
                                        // x >= 100
        {10, 12, 120, 40, green, true}, // opaque, clipped to x < 100
        {140, 2, 40, 56, grey, false},  // cut at the top and the bottom, then left out
        {140, 2, 40, 8, green, false},
        {140, 50, 40, 8, green, false},
        {136, 10, 48, 40, red, false},
    };
    for (float scale : {1.f, 1.5f}) {
        SCOPED_TRACE(scale);
        App app;
        Headless h(app, 200, 120, scale, render_test::fonts());
        app.insert_resource(ClearColor{Color::srgb8(0, 0, 0)});
        World& w = app.world();
        auto font = w.resource_mut<AssetServer>().load_font("700Bold/Outfit_700Bold.ttf");
        h.finish_loading();
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const Box& b = boxes[i];
            Node n = placed(b.left, b.top, b.width, b.height);
            Entity e = w.spawn(n, BackgroundColor{b.color});
            if (i == 2) {
                w.insert(e, Text{"Hid"});
                w.insert(e, TextFont{font, 12, {}});
                w.insert(e, TextColor{Color::srgb8(255, 255, 255)});
            }
            if (b.clipped) {
                Node clip = placed(0, 0, 100, 60);
                clip.overflow = Overflow::clip();
                w.set_parent(e, w.spawn(clip));
            }
        }
        h.frame();
        Canvas canvas(int(200 * scale), int(120 * scale), true);
        // The first frame of new nodes sends what it drew before its glyphs
        // reach the atlas; the next is kept whole.
        canvas.draw(w);
        canvas.draw(w);
        EXPECT_GE(canvas.renderer->last_hidden(), 3);

        // Every box in order over black, at a pixel centre (cx, cy) in logical pixels.
        auto expected = [&](float cx, float cy) {
            float r = 0, g = 0, bl = 0;
            for (const Box& b : boxes) {
                bool in = cx >= b.left && cx < b.left + b.width && cy >= b.top && cy < b.top + b.height;
                if (b.clipped) in = in && cx < 100 && cy < 60;
                if (!in) continue;
                float a = b.color.a;
                r = b.color.r * a + r * (1 - a);
                g = b.color.g * a + g * (1 - a);
                bl = b.color.b * a + bl * (1 - a);
            }
            return SDL_Color{Uint8(std::lround(r * 255)), Uint8(std::lround(g * 255)),
                             Uint8(std::lround(bl * 255)), 255};
        };
        int wrong = 0;
        for (int y = 0; y < canvas.surface->h; ++y)
            for (int x = 0; x < canvas.surface->w; ++x) {
                float cx = (float(x) + 0.5f) / scale, cy = (float(y) + 0.5f) / scale;
                // A centre within a hair of an edge may fall either way.
                const float hair = 0.02f;
                SDL_Color want = expected(cx, cy);
                auto differs = [&](SDL_Color o) { return o.r != want.r || o.g != want.g || o.b != want.b; };
                if (differs(expected(cx - hair, cy - hair)) || differs(expected(cx + hair, cy + hair)) ||
                    differs(expected(cx - hair, cy + hair)) || differs(expected(cx + hair, cy - hair)))
                    continue;
                SDL_Color got = canvas.at(x, y);
                if (std::abs(got.r - want.r) > 2 || std::abs(got.g - want.g) > 2 ||
                    std::abs(got.b - want.b) > 2) {
                    if (wrong < 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(got.r) << ","
                                      << int(got.g) << "," << int(got.b) << ", not " << int(want.r) << ","
                                      << int(want.g) << "," << int(want.b);
                    ++wrong;
                }
            }
        EXPECT_EQ(wrong, 0);
    }
}

// A large translucent panel over a rounded, bordered opaque box (a paused
// game's well): the panel is drawn as the colour the two blend to, opaque,
// save the strips and corners over the border and the rounding, and the box
// is no longer drawn under it; the picture is the one the software renderer
// draws box and panel into, at fractional places and at scale 1.5.
TEST(BatchedDrawing, APanelOverOneColourIsDrawnAsTheBlendOfTheTwo) {
    for (float scale : {1.f, 1.5f}) {
        SCOPED_TRACE(scale);
        App app;
        Headless h(app, 200, 160, scale, render_test::fonts());
        app.insert_resource(ClearColor{Color::srgb8(18, 21, 39)});
        World& w = app.world();
        h.finish_loading();
        Node well = placed(20.5f, 10.7f, 150.3f, 130.4f);
        well.border = UiRect::all(px(3));
        Entity e = w.spawn(well, BackgroundColor{Color::srgb8(25, 29, 49)},
                           BorderColor::all(Color::srgb8(245, 197, 66)), BorderRadius::all(px(8)),
                           BoxShadow{Color{0.96f, 0.77f, 0.26f, 0.45f}, 0, 0, 0, 24});
        Node panel;
        panel.position_type = PositionType::Absolute;
        panel.left = panel.right = panel.top = panel.bottom = px(0);
        w.set_parent(w.spawn(panel, BackgroundColor{Color{0.05f, 0.07f, 0.15f, 0.97f}}), e);
        h.frame();
        Canvas gpu(int(200 * scale), int(160 * scale), true), exact(int(200 * scale), int(160 * scale));
        gpu.draw(w);
        gpu.draw(w);
        exact.draw(w);
        EXPECT_GE(gpu.renderer->last_hidden(), 1);
        // Inside the box (outside it the two ways draw the shadow a little
        // differently).
        int wrong = 0, checked = 0;
        for (int y = 0; y < gpu.surface->h; ++y)
            for (int x = 0; x < gpu.surface->w; ++x) {
                float cx = (float(x) + 0.5f) / scale, cy = (float(y) + 0.5f) / scale;
                if (!inside(cx - 0.5f, cy - 0.5f, 20.5f, 10.7f, 170.8f, 141.1f, 8) ||
                    !inside(cx + 0.5f, cy + 0.5f, 20.5f, 10.7f, 170.8f, 141.1f, 8) ||
                    !inside(cx - 0.5f, cy + 0.5f, 20.5f, 10.7f, 170.8f, 141.1f, 8) ||
                    !inside(cx + 0.5f, cy - 0.5f, 20.5f, 10.7f, 170.8f, 141.1f, 8))
                    continue;
                // A centre within a hair of the border's inner edge may fall either way.
                auto in_band = [&](float dx, float dy) {
                    return !inside(cx + dx, cy + dy, 23.5f, 13.7f, 167.8f, 138.1f, 5);
                };
                const float hair = 0.05f;
                if (in_band(-hair, -hair) != in_band(hair, hair) ||
                    in_band(-hair, hair) != in_band(hair, -hair) ||
                    in_band(-hair, -hair) != in_band(-hair, hair))
                    continue;
                ++checked;
                SDL_Color a = gpu.at(x, y), b = exact.at(x, y);
                if (std::abs(a.r - b.r) > 2 || std::abs(a.g - b.g) > 2 || std::abs(a.b - b.b) > 2) {
                    if (wrong < 5)
                        ADD_FAILURE()
                            << "pixel " << x << "," << y << " is " << int(a.r) << "," << int(a.g) << ","
                            << int(a.b) << ", not " << int(b.r) << "," << int(b.g) << "," << int(b.b);
                    ++wrong;
                }
            }
        EXPECT_EQ(wrong, 0) << "of " << checked;
    }
}

// A window's first frame sends every flat fill through the white texel
// (textured and blended), so the driver has one pipeline to compile before
// the first picture. The fills that usually go untextured (opaque ones, and
// translucent ones too large for the texel) must come out the same.
TEST(BatchedDrawing, FlatFillsInOnePipelineLookAsUsual) {
    constexpr int W = 160, H = 120;
    struct Fill {
        float x0, y0, x1, y1;
        SDL_Color color;
        const char* why;
    };
    const Fill fills[] = {
        {4, 4, 150, 110, {40, 60, 90, 255}, "a large opaque panel"},
        {10.3f, 12.6f, 40.7f, 30.2f, {250, 200, 20, 255}, "a small opaque box at fractional places"},
        {20, 20, 140, 100, {0, 0, 255, 128}, "a large translucent panel"},
        {50, 8, 70, 28, {255, 0, 0, 77}, "a small translucent box"},
        {0, 60, 160, 61, {255, 255, 255, 255}, "a one-pixel opaque line"},
    };
    auto draw = [&](bool one_pipeline, int& calls) {
        auto canvas = std::make_unique<Canvas>(W, H, true);
        SDL_Texture* white =
            SDL_CreateTexture(canvas->sdl, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, 4, 4);
        std::vector<Uint32> texels(16, 0xffffffffu);
        SDL_UpdateTexture(white, nullptr, texels.data(), 4 * 4);
        SDL_SetTextureBlendMode(white, SDL_BLENDMODE_BLEND);
        {
            DrawBatch batch(canvas->sdl, true);
            batch.set_white(white, SDL_FPoint{1.5f / 4, 1.5f / 4});
            batch.set_one_pipeline(one_pipeline);
            batch.clear(SDL_Color{18, 21, 39, 255});
            for (const Fill& f : fills)
                batch.rect(f.x0, f.y0, f.x1, f.y1, f.color);
            // Opaque flat triangles, as a 2D mesh hands them over.
            const SDL_Vertex tri[3] = {
                {{100, 70}, {0, 200, 80, 255}, {0, 0}},
                {{150, 115}, {0, 200, 80, 255}, {0, 0}},
                {{90, 115}, {0, 200, 80, 255}, {0, 0}},
            };
            const int idx[3] = {0, 1, 2};
            batch.triangles(nullptr, tri, 3, idx, 3, true);
            batch.flush();
            calls = batch.calls();
        }
        SDL_RenderPresent(canvas->sdl);
        SDL_DestroyTexture(white);
        return canvas;
    };
    int usual_calls = 0, one_calls = 0;
    auto usual = draw(false, usual_calls);
    auto one = draw(true, one_calls);
    EXPECT_EQ(one_calls, 1) << "every fill in one run of the white texel";
    EXPECT_GT(usual_calls, 1);
    EXPECT_EQ(one->differences(*usual), 0);
    EXPECT_EQ(one->at(100, 90).g, 200) << "the mesh is drawn";
}

} // namespace
