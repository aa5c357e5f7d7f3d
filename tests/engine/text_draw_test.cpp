// Text drawn from the glyph atlas: a line comes out as the text library's
// own picture of it (sharp and whole, with no lost row or column) at scale
// factors 1, 1.5 and 2; a text asked for before its font loaded is drawn once
// the font is there; a changing number rasterises nothing new; glyphs keep
// their places when the page grows. Images are drawn whole at the same scales.
#include "engine/canvas.hpp"
#include "engine/engine.hpp"
#include "engine/render/glyphs.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <tuple>
#include <unistd.h>

using namespace engine;
using render_test::Canvas;
using render_test::placed;

namespace {

constexpr const char* BOLD = "700Bold/Outfit_700Bold.ttf";

// The alpha of the text library's picture of `text`, row by row.
struct Reference {
    int w = 0, h = 0;
    std::vector<int> alpha;
    Reference(TTF_Font* font, const std::string& text) {
        SDL_Surface* s = TTF_RenderUTF8_Blended(font, text.c_str(), SDL_Color{255, 255, 255, 255});
        if (!s) return;
        SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(s);
        w = rgba->w;
        h = rgba->h;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                alpha.push_back(static_cast<const Uint8*>(rgba->pixels)[y * rgba->pitch + x * 4 + 3]);
        SDL_FreeSurface(rgba);
    }
    int at(int x, int y) const { return alpha[std::size_t(y * w + x)]; }
};

TEST(TextDrawing, ALineIsTheFontsOwnPictureAtEveryScale) {
    // Lines that lost rows or columns in a band when each text was two textured triangles.
    // Each is drawn at eight fractional positions: the band showed at some of them only.
    const char* lines[] = {"then back · Tab for buttons", "Space drop", "jump off 1234567890"};
    for (float scale : {1.f, 1.5f, 2.f})
        for (const char* text : lines)
            for (int k = 0; k < 8; ++k) {
                SCOPED_TRACE(testing::Message() << "scale " << scale << ", position " << k << ": " << text);
                App app;
                Headless h(app, 320, 60, scale, render_test::fonts());
                app.insert_resource(ClearColor{Color::srgb8(0, 0, 0)});
                World& w = app.world();
                auto font = w.resource_mut<AssetServer>().load_font(BOLD);
                h.finish_loading();
                Node n;
                n.position_type = PositionType::Absolute;
                n.left = px(7.f + 0.13f * float(k));
                n.top = px(9.f + 0.17f * float(k));
                Entity label =
                    w.spawn(n, Text{text}, TextFont{font, 15, {}}, TextColor{Color::srgb8(255, 255, 255)});
                h.frame();
                const TextLayoutInfo* info = w.get<TextLayoutInfo>(label);
                ASSERT_TRUE(info && info->lines.size() == 1);
                Canvas canvas(int(320 * scale), int(60 * scale));
                canvas.draw(w);

                Reference ref(w.resource<AssetServer>().font(font)->at_size(info->font_px), text);
                ASSERT_GT(ref.w, 0);
                // Where the picture landed: the offset near the node that matches best.
                auto rect = node_rect(w, label);
                ASSERT_TRUE(rect.has_value());
                int rx = int(rect->x * scale), ry = int(rect->y * scale);
                long best = std::numeric_limits<long>::max();
                int bx = 0, by = 0;
                for (int oy = ry - 8; oy <= ry + 8; ++oy)
                    for (int ox = rx - 3; ox <= rx + 3; ++ox) {
                        long d = 0;
                        for (int y = 0; y < ref.h; ++y)
                            for (int x = 0; x < ref.w; ++x)
                                d += std::abs(canvas.red(ox + x, oy + y) - ref.at(x, y));
                        if (d < best) best = d, bx = ox, by = oy;
                    }
                // Sharp: the same pixels, but for a few where glyphs touch.
                int off = 0;
                for (int y = 0; y < ref.h; ++y)
                    for (int x = 0; x < ref.w; ++x)
                        off += std::abs(canvas.red(bx + x, by + y) - ref.at(x, y)) > 32;
                EXPECT_LE(off, ref.w * ref.h / 200);
                // Whole: every row and column with ink in the picture has it on screen.
                for (bool rows : {true, false})
                    for (int i = 0; i < (rows ? ref.h : ref.w); ++i) {
                        int want = 0, got = 0;
                        for (int j = 0; j < (rows ? ref.w : ref.h); ++j) {
                            int x = rows ? j : i, y = rows ? i : j;
                            want = std::max(want, ref.at(x, y));
                            got = std::max(got, canvas.red(bx + x, by + y));
                        }
                        if (want > 200) {
                            EXPECT_GT(got, 150) << (rows ? "row " : "column ") << i;
                        }
                    }
            }
}

TEST(TextDrawing, TextAskedForBeforeItsFontLoadedIsDrawnOnceItHas) {
    App app;
    Headless h(app, 200, 60, 1, render_test::fonts());
    World& w = app.world();
    // The handle the font will get: the one after a probe's.
    Handle<Font> probe = w.resource_mut<AssetServer>().load_font("no-such-font.ttf");
    h.finish_loading();
    Handle<Font> font{probe.id + 1};
    w.spawn(Text{"Score 12"}, TextFont{font, 20, {}}, TextColor{Color::srgb8(255, 255, 255)});
    h.frame();
    Canvas canvas(200, 60);
    canvas.draw(w);
    EXPECT_EQ(canvas.lit(), 0);

    ASSERT_EQ(w.resource_mut<AssetServer>().load_font(BOLD), font);
    h.finish_loading();
    h.frame();
    canvas.draw(w);
    EXPECT_GT(canvas.lit(), 40);
}

TEST(TextDrawing, AChangingNumberRasterisesNothingNew) {
    AssetServer assets(render_test::fonts());
    auto font = assets.load_font(BOLD);
    assets.finish_loading();
    GlyphAtlas atlas;
    ASSERT_NE(atlas.line(*assets.font(font), font.id, 24, "Score 0123456789"), nullptr);
    std::size_t seen = atlas.rasterised();
    for (int score = 0; score < 2000; score += 37) {
        const ShapedLine* line =
            atlas.line(*assets.font(font), font.id, 24, "Score " + std::to_string(score));
        ASSERT_NE(line, nullptr);
        EXPECT_FALSE(line->glyphs.empty());
        atlas.next_frame();
    }
    EXPECT_EQ(atlas.rasterised(), seen);
    // Another size is another set of glyphs.
    atlas.line(*assets.font(font), font.id, 25, "0");
    EXPECT_EQ(atlas.rasterised(), seen + 1);
}

TEST(TextDrawing, AFirstFrameDrawsTheGlyphsPreparedForIt) {
    // A window's first frame takes its glyphs from a FramePrep made while its
    // renderer was: it rasterises nothing of its own and draws what a
    // renderer without one draws. A node that is not shown costs no glyphs.
    for (bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "batched" : "exact");
        App app;
        Headless h(app, 200, 80, 1.5f, render_test::fonts());
        app.insert_resource(ClearColor{Color::srgb8(0, 0, 0)});
        World& w = app.world();
        auto font = w.resource_mut<AssetServer>().load_font(BOLD);
        h.finish_loading();
        w.spawn(placed(6, 8, 180, 30), Text{"Sign in 42"}, TextFont{font, 18, {}},
                TextColor{Color::srgb8(255, 255, 255)});
        Node hidden = placed(6, 40, 180, 30);
        hidden.display = Display::None;
        w.spawn(hidden, Text{"XYZ"}, TextFont{font, 18, {}}, TextColor{Color::srgb8(255, 255, 255)});
        h.frame();
        Canvas plain(300, 120, batched), prepared(300, 120, batched);
        FramePrep prep = FramePrep::of(w, 300, 120);
        prepared.renderer->adopt(std::move(prep));
        std::size_t ahead = prepared.renderer->glyphs().rasterised();
        EXPECT_EQ(ahead, 6u); // S, i, g, n, 4 and 2: none of the hidden "XYZ"
        plain.draw(w);
        prepared.draw(w);
        EXPECT_EQ(prepared.renderer->glyphs().rasterised(), ahead);
        EXPECT_GT(prepared.lit(), 100);
        EXPECT_EQ(prepared.differences(plain), 0);
    }
}

TEST(TextDrawing, GlyphsKeepTheirPlacesAndPixelsWhenThePageGrows) {
    AssetServer assets(render_test::fonts());
    auto font = assets.load_font(BOLD);
    assets.finish_loading();
    GlyphAtlas atlas;
    const Font& f = *assets.font(font);
    std::vector<GlyphBox> first = atlas.line(f, font.id, 18, "Score 0123456789")->glyphs;
    std::vector<std::vector<std::uint8_t>> pixels;
    for (const GlyphBox& g : first) {
        std::vector<std::uint8_t> p;
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x)
                p.push_back(atlas.coverage()[std::size_t((g.v + y) * atlas.width() + g.u + x)]);
        pixels.push_back(std::move(p));
    }
    int height = atlas.height();
    auto generation = atlas.generation();
    for (int px = 40; atlas.height() < 4 * height && px < 200; px += 7)
        ASSERT_NE(atlas.line(f, font.id, px, "The quick brown fox jumps over 13 lazy dogs"), nullptr);
    ASSERT_GE(atlas.height(), 4 * height);
    EXPECT_EQ(atlas.generation(), generation);
    const ShapedLine* again = atlas.line(f, font.id, 18, "Score 0123456789");
    ASSERT_EQ(again->glyphs.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        const GlyphBox& g = again->glyphs[i];
        EXPECT_EQ(std::tie(g.u, g.v, g.w, g.h), std::tie(first[i].u, first[i].v, first[i].w, first[i].h));
        std::size_t k = 0;
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x)
                ASSERT_EQ(atlas.coverage()[std::size_t((g.v + y) * atlas.width() + g.u + x)], pixels[i][k++])
                    << "glyph " << i;
    }
}

TEST(TextDrawing, AnImageIsWholeAtEveryScale) {
    // A plain red picture in boxes at fractional places: every pixel well
    // inside the box shows it (two textured triangles lost pixels along
    // their shared diagonal), square and with rounded corners.
    auto dir = std::filesystem::temp_directory_path() / ("tg-image-draw-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        SDL_Surface* red = SDL_CreateRGBSurfaceWithFormat(0, 37, 23, 32, SDL_PIXELFORMAT_RGBA32);
        SDL_FillRect(red, nullptr, SDL_MapRGBA(red->format, 255, 0, 0, 255));
        ASSERT_EQ(IMG_SavePNG(red, (dir / "red.png").c_str()), 0);
        SDL_FreeSurface(red);
    }
    for (float scale : {1.f, 1.5f, 2.f})
        for (float radius : {0.f, 6.f})
            for (int k = 0; k < 6; ++k) {
                SCOPED_TRACE(testing::Message()
                             << "scale " << scale << ", radius " << radius << ", position " << k);
                App app;
                Headless h(app, 200, 120, scale, dir.string());
                app.insert_resource(ClearColor{Color::srgb8(0, 0, 0)});
                World& w = app.world();
                auto image = w.resource_mut<AssetServer>().load_image("red.png");
                h.finish_loading();
                Node n = placed(11.f + 0.29f * float(k), 13.f + 0.23f * float(k), 90.f + 0.37f * float(k),
                                61.f + 0.41f * float(k));
                Entity box = w.spawn(n, ImageNode{image}, BorderRadius::all(px(radius)));
                h.frame();
                Canvas canvas(int(200 * scale), int(120 * scale));
                canvas.draw(w);
                auto rect = node_rect(w, box);
                ASSERT_TRUE(rect.has_value());
                // Pixels whose centres lie a pixel inside, less the rounded corners.
                float inset = 1 + radius * scale;
                int x0 = int(std::ceil(rect->x * scale + 1)),
                    x1 = int(std::floor((rect->x + rect->width) * scale - 1));
                int y0 = int(std::ceil(rect->y * scale + 1)),
                    y1 = int(std::floor((rect->y + rect->height) * scale - 1));
                int missing = 0;
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) {
                        bool corner_x = x < x0 + inset || x >= x1 - inset,
                             corner_y = y < y0 + inset || y >= y1 - inset;
                        if (corner_x && corner_y) continue;
                        missing += canvas.red(x, y) < 250;
                    }
                EXPECT_EQ(missing, 0);
            }
    std::filesystem::remove_all(dir);
}

} // namespace
