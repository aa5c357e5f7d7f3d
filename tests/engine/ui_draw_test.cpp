// UI boxes drawn to PNG: backgrounds with rounded corners, borders, outlines,
// images, text with its shadow, transforms and clipping, checked pixel by pixel
// at points away from anti-aliased edges.
#include "engine/canvas.hpp"
#include "engine/engine.hpp"

#include <SDL_image.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace engine;
using render_test::placed;
namespace fs = std::filesystem;

namespace {

struct Picture {
    SDL_Surface* s = nullptr;
    explicit Picture(const std::string& path) {
        SDL_Surface* loaded = IMG_Load(path.c_str());
        if (loaded) {
            s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
            SDL_FreeSurface(loaded);
        }
    }
    ~Picture() {
        if (s) SDL_FreeSurface(s);
    }
    SDL_Color at(int x, int y) const {
        auto* p = static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4;
        return SDL_Color{p[0], p[1], p[2], p[3]};
    }
};

bool near(SDL_Color c, int r, int g, int b, int tol = 3) {
    return std::abs(c.r - r) <= tol && std::abs(c.g - g) <= tol && std::abs(c.b - b) <= tol;
}

std::string out_path(const char* name) {
    return (fs::temp_directory_path() / ("tg-ui-" + std::to_string(::getpid()) + "-" + name + ".png"))
        .string();
}

TEST(UiDrawing, BoxesBordersOutlineTextAndClipAtScaleTwo) {
    App app;
    Headless h(app, 200, 150, 2, render_test::fonts());
    app.insert_resource(ClearColor{Color::srgb8(18, 21, 39)});
    World& w = app.world();
    auto font = w.resource_mut<AssetServer>().load_font("700Bold/Outfit_700Bold.ttf");
    h.finish_loading();

    Node root;
    root.width = percent(100);
    root.height = percent(100);
    root.padding = UiRect{px(10), px(10), px(10), px(10)};
    root.column_gap = px(10);
    Entity r = w.spawn(root);

    Node box;
    box.width = px(80);
    box.height = px(60);
    box.border = UiRect{px(4), px(4), px(4), px(4)};
    Entity card =
        w.spawn(box, BackgroundColor{Color::srgb8(34, 40, 70)}, BorderColor::all(Color::srgb8(245, 197, 66)),
                BorderRadius::all(px(12)), Outline{2, 3, Color::srgb8(76, 217, 138)});
    w.set_parent(card, r);

    Node clip;
    clip.width = px(60);
    clip.height = px(30);
    clip.overflow = Overflow{OverflowAxis::Clip, OverflowAxis::Clip};
    Entity clipper = w.spawn(clip, BackgroundColor{Color::srgb8(0, 0, 0)});
    w.set_parent(clipper, r);
    Node big;
    big.width = px(200);
    big.height = px(200);
    big.flex_shrink = 0;
    Entity inner = w.spawn(big, BackgroundColor{Color::srgb8(255, 0, 0)});
    w.set_parent(inner, clipper);

    Entity label = w.spawn(Text{"Hi"}, TextFont{font, 20, {}}, TextColor{Color::srgb8(243, 241, 234)});
    w.set_parent(label, r);

    h.frame();
    auto path = out_path("boxes");
    ASSERT_TRUE(h.save_png(path));
    Picture pic(path);
    ASSERT_NE(pic.s, nullptr);
    // Physical pixels are twice the logical ones.
    EXPECT_TRUE(near(pic.at(100, 80), 34, 40, 70));   // card centre: background
    EXPECT_TRUE(near(pic.at(100, 22), 245, 197, 66)); // top border (logical y 11)
    EXPECT_TRUE(near(pic.at(25, 25), 18, 21, 39));    // rounded-off corner, inside the outline: clear colour
    EXPECT_TRUE(near(pic.at(100, 11), 76, 217, 138)); // outline 3 outside, 2 wide (logical y 5.5)
    EXPECT_TRUE(near(pic.at(230, 40), 255, 0, 0));    // clipped child inside its parent
    EXPECT_TRUE(near(pic.at(230, 100), 18, 21, 39));  // ... and cut off below it (logical y 50)

    // Some of the text's pixels are light.
    auto rect = node_rect(w, label);
    ASSERT_TRUE(rect.has_value());
    int light = 0;
    for (int y = int(rect->y * 2); y < int((rect->y + rect->height) * 2); ++y)
        for (int x = int(rect->x * 2); x < int((rect->x + rect->width) * 2); ++x)
            light += pic.at(x, y).r > 200;
    EXPECT_GT(light, 50);
    if (!std::getenv("TG_KEEP_PNG")) fs::remove(path);
}

TEST(UiDrawing, HiddenNodesAndRotatedTransforms) {
    App app;
    Headless h(app, 100, 100, 1);
    World& w = app.world();
    Node n;
    n.width = px(40);
    n.height = px(10);
    n.position_type = PositionType::Absolute;
    n.left = px(30);
    n.top = px(45);
    // A bar turned a quarter turn stands upright about its centre (50, 50).
    w.spawn(n, BackgroundColor{Color::srgb8(255, 255, 255)}, UiTransform{{0, 0}, 1.5707964f, {1, 1}});
    Node hidden = n;
    hidden.top = px(5);
    w.spawn(hidden, BackgroundColor{Color::srgb8(255, 0, 0)}, Visibility::Hidden);
    h.frame();
    auto path = out_path("rotated");
    ASSERT_TRUE(h.save_png(path));
    Picture pic(path);
    EXPECT_TRUE(near(pic.at(50, 35), 255, 255, 255)); // upright now
    EXPECT_FALSE(near(pic.at(35, 50), 255, 255, 255));
    EXPECT_FALSE(near(pic.at(50, 10), 255, 0, 0)); // hidden
    fs::remove(path);
}

TEST(UiDrawing, AKeptRendererDrawsChangedBoxesAsANewOneDoes) {
    // A renderer keeps each box's rows from frame to frame: a box that grows,
    // gets rounder, a wider border or outline, moves, or goes and comes back
    // as another entity must not be drawn from what was kept for it.
    App app;
    Headless h(app, 160, 120, 1);
    app.insert_resource(ClearColor{Color::srgb8(18, 21, 39)});
    World& w = app.world();
    auto box = [&](float left, float top) {
        Node n = placed(left, top, 40, 30);
        n.border = UiRect{px(3), px(3), px(3), px(3)};
        return w.spawn(n, BackgroundColor{Color::srgb8(34, 40, 70)},
                       BorderColor::all(Color::srgb8(245, 197, 66)), BorderRadius::all(px(4)),
                       Outline{1, 1, Color::srgb8(76, 217, 138)});
    };
    Entity grows = box(5, 5), rounder = box(60, 5), thicker = box(110, 5), moves = box(5, 60),
           outlined = box(60, 60), gone = box(110, 60);
    h.frame();
    render_test::Canvas kept(160, 120), first(160, 120);
    kept.draw(w);
    first.draw(w);

    w.get_mut<Node>(grows)->width = px(48);
    *w.get_mut<BorderRadius>(rounder) = BorderRadius::all(px(13));
    w.get_mut<Node>(thicker)->border = UiRect{px(6), px(2), px(6), px(2)};
    w.get_mut<Node>(moves)->left = px(9.5f);
    w.get_mut<Node>(moves)->top = px(63.25f);
    w.get_mut<Outline>(outlined)->width = 3;
    w.despawn(gone);
    box(112, 64);
    h.frame();
    kept.draw(w);
    render_test::Canvas fresh(160, 120);
    fresh.draw(w);
    EXPECT_EQ(kept.differences(fresh), 0);
    EXPECT_GT(kept.differences(first), 200); // every change shows
}

} // namespace

namespace {

TEST(UiDrawing, AClipUnboundedOnOneAxisStillDraws) {
    App app;
    Headless h(app, 100, 100, 1);
    World& w = app.world();
    Node outer;
    outer.width = px(100);
    outer.height = px(50);
    outer.overflow = Overflow{OverflowAxis::Visible, OverflowAxis::Clip};
    Entity o = w.spawn(outer);
    Node inner;
    inner.width = px(100);
    inner.height = px(100);
    inner.flex_shrink = 0;
    Entity i = w.spawn(inner, BackgroundColor{Color::srgb8(255, 255, 255)});
    w.set_parent(i, o);
    h.frame();
    auto path = out_path("unbounded");
    ASSERT_TRUE(h.save_png(path));
    Picture pic(path);
    EXPECT_TRUE(near(pic.at(50, 25), 255, 255, 255));  // inside the clip
    EXPECT_FALSE(near(pic.at(50, 75), 255, 255, 255)); // cut off below it
    fs::remove(path);
}

TEST(UiDrawing, APictureDrawnSmallShowsTheAverageOfWhatEachPixelCovers) {
    // Black and white squares of 4 pixels, 64 x 64. At 8 x 8 every pixel
    // covers four squares (mid grey); at 16 x 16 one square (black or white,
    // so the picture was made again at its new size, not stretched); at its
    // own size and larger it is the picture itself. Picking every n-th pixel
    // would give black or white at 8 x 8 too.
    auto dir = fs::temp_directory_path() / ("tg-ui-shrink-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        SDL_Surface* board = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_RGBA32);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                Uint8 v = ((x / 4 + y / 4) % 2) ? 255 : 0;
                auto* px = static_cast<Uint8*>(board->pixels) + y * board->pitch + x * 4;
                px[0] = px[1] = px[2] = v;
                px[3] = 255;
            }
        ASSERT_EQ(IMG_SavePNG(board, (dir / "board.png").c_str()), 0);
        SDL_FreeSurface(board);
    }
    struct Case {
        float side; // the node's side in logical pixels (scale 1)
        bool grey;  // every pixel mid grey, or else each the square it covers
        int square; // pixels per square as drawn
    };
    const Case cases[] = {{8, true, 0}, {16, false, 1}, {64, false, 4}, {128, false, 8}};
    for (bool batched : {false, true}) {
        App app;
        Headless h(app, 140, 140, 1, dir.string());
        app.insert_resource(ClearColor{Color::srgb8(255, 0, 0)});
        World& w = app.world();
        auto image = w.resource_mut<AssetServer>().load_image("board.png");
        h.finish_loading();
        Node n;
        n.position_type = PositionType::Absolute;
        n.left = px(4);
        n.top = px(4);
        Entity box = w.spawn(n, ImageNode{image});
        // One renderer for every size, as a window keeps it.
        render_test::Canvas canvas(140, 140, batched);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (batched ? "batched" : "exact") << ", side " << c.side);
            w.get_mut<Node>(box)->width = px(c.side);
            w.get_mut<Node>(box)->height = px(c.side);
            h.frame();
            canvas.draw(w);
            int wrong = 0;
            for (int y = 0; y < int(c.side); ++y)
                for (int x = 0; x < int(c.side); ++x) {
                    SDL_Color got = canvas.at(4 + x, 4 + y);
                    int want = c.grey ? 128 : ((x / c.square + y / c.square) % 2 ? 255 : 0);
                    wrong += !near(got, want, want, want, c.grey ? 2 : 0);
                }
            EXPECT_EQ(wrong, 0);
        }
    }
    fs::remove_all(dir);
}

TEST(UiDrawing, PicturesShrunkTogetherInAFirstFrameEachShowTheirOwn) {
    // The first frame of new nodes on a GPU shrinks its pictures side by side
    // after its dry pass, or takes them shrunk ahead from a FramePrep made
    // while the window's renderer was: each node must get its own picture at
    // its own size. A board of 4-pixel squares at 8 x 8 is mid grey; a
    // picture black on its left half and white on its right at 16 x 16 is
    // black then white; the board again in a node of its own size is itself.
    auto dir = fs::temp_directory_path() / ("tg-ui-shrink-many-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto save = [&](const char* name, auto value) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_RGBA32);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                auto* px = static_cast<Uint8*>(s->pixels) + y * s->pitch + x * 4;
                px[0] = px[1] = px[2] = value(x, y);
                px[3] = 255;
            }
        ASSERT_EQ(IMG_SavePNG(s, (dir / name).c_str()), 0);
        SDL_FreeSurface(s);
    };
    save("board.png", [](int x, int y) { return Uint8(((x / 4 + y / 4) % 2) ? 255 : 0); });
    save("board2.png", [](int x, int y) { return Uint8(((x / 4 + y / 4) % 2) ? 255 : 0); });
    save("halves.png", [](int x, int) { return Uint8(x < 32 ? 0 : 255); });
    for (bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared ahead" : "shrunk in the frame");
        App app;
        Headless h(app, 160, 100, 1, dir.string());
        app.insert_resource(ClearColor{Color::srgb8(255, 0, 0)});
        World& w = app.world();
        auto board = w.resource_mut<AssetServer>().load_image("board.png");
        auto halves = w.resource_mut<AssetServer>().load_image("halves.png");
        auto board2 = w.resource_mut<AssetServer>().load_image("board2.png");
        h.finish_loading();
        struct Box {
            Handle<Image> image;
            float left, side;
        };
        const Box boxes[] = {{board, 4, 8}, {halves, 20, 16}, {board2, 40, 64}};
        for (const Box& b : boxes) {
            Node n = placed(b.left, 4, b.side, b.side);
            w.spawn(n, ImageNode{b.image});
        }
        h.frame();
        render_test::Canvas canvas(160, 100, true);
        if (prepared) {
            FramePrep prep = FramePrep::of(w, 160, 100);
            // The shrunk pictures' own pixels are let go: only the prepared
            // ones can show (the board drawn at its own size needs its own).
            w.resource_mut<AssetServer>().release_pixels(board);
            w.resource_mut<AssetServer>().release_pixels(halves);
            canvas.renderer->adopt(std::move(prep));
        }
        canvas.draw(w);
        int wrong = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                wrong += !near(canvas.at(4 + x, 4 + y), 128, 128, 128, 2);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                int want = x < 8 ? 0 : 255;
                wrong += !near(canvas.at(20 + x, 4 + y), want, want, want, 0);
            }
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                int want = ((x / 4 + y / 4) % 2) ? 255 : 0;
                wrong += !near(canvas.at(40 + x, 4 + y), want, want, want, 0);
            }
        EXPECT_EQ(wrong, 0);
    }
    fs::remove_all(dir);
}

} // namespace
