// The frame loop's pacing rules, input gathering, and 2D drawing to PNG.
#include "engine/engine.hpp"

#include <SDL_image.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace engine;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Checks the engine's platform side without a real window: when the next frame is due, how input
// turns into state and messages, and which pixels end up in a saved PNG. The pacing arithmetic is
// tested as plain function calls, while the other pacing and input tests feed events to a Headless
// driver and then run frames one by one. Events take effect in the frame that follows them, so the
// order of h.key_down, h.touch and h.frame calls is part of each test. The mesh test goes through
// a temporary image file and reads back single pixels.
TEST(Pacing, WaitCountsFromThePreviousFrameStartAndNothingRunsFasterThanTheDisplay) {
    UpdateMode reactive = UpdateMode::Reactive(16'666'667ns, false, true, true);
    const auto hz60 = refresh_interval(60);
    // Sixty frames, each due exactly 16,666,667 ns after the previous start.
    std::chrono::nanoseconds start{0};
    // Each result is fed back as the next start, so a rounding error would add up. Sixty waits of
    // 16,666,667 ns make 1,000,000,020 ns. The wait is one nanosecond longer than the 60 Hz
    // refresh, so the refresh limit does not replace it.
    for (int i = 0; i < 60; ++i)
        start = next_frame_due(reactive, start, false, hz60);
    EXPECT_EQ(start, 1'000'000'020ns);

    // The interval is cut to whole nanoseconds: 1,000,000,000 / 60 is 16,666,666.67 and becomes
    // 16,666,666.
    EXPECT_EQ(refresh_interval(60), 16'666'666ns);
    EXPECT_EQ(refresh_interval(144), 6'944'444ns);
    EXPECT_EQ(refresh_interval(0), refresh_interval(60)); // the display does not say
    EXPECT_EQ(refresh_interval(-1), refresh_interval(60));

    // Each row starts from a frame at 5 s. Without a redraw request a reactive mode is due after
    // the longer of its wait and the refresh interval, so a 5 s wait gives 10 s while 1 ms or a
    // negative wait gives 5 s plus one refresh.
    struct Due {
        UpdateMode mode;
        bool redraw;
        std::chrono::nanoseconds interval;
        std::chrono::nanoseconds due; // after a frame that started at 5 s
    } dues[] = {
        // A redraw request brings one more frame, one refresh after the last.
        {UpdateMode::Reactive(5s), true, hz60, 5s + hz60},
        {UpdateMode::Reactive(5s), true, refresh_interval(144), 5s + 6'944'444ns},
        // Continuous is one frame per refresh, not as fast as the machine goes.
        {UpdateMode::Continuous(), false, hz60, 5s + hz60},
        // A wait shorter than a refresh is held to the refresh.
        {UpdateMode::Reactive(1ms), false, hz60, 5s + hz60},
        {UpdateMode::Reactive(-3s), false, hz60, 5s + hz60},
        // Idle stays idle: the long wait holds.
        {UpdateMode::Reactive(5s), false, hz60, 10s},
        {UpdateMode::Reactive(60s), false, hz60, 65s},
    };
    for (auto& d : dues)
        EXPECT_EQ(next_frame_due(d.mode, 5s, d.redraw, d.interval), d.due)
            << "continuous " << d.mode.continuous << " wait " << d.mode.wait.count() << " redraw "
            << d.redraw;

    // Shows which kinds of event cut a wait short. The first flag after the wait governs Device
    // events: false in `reactive`, true in the 1 s modes. Continuous has no flags here and still
    // wakes.
    struct Case {
        UpdateMode mode;
        WakeKind kind;
        bool wakes;
    } cases[] = {
        {reactive, WakeKind::Device, false},
        {reactive, WakeKind::User, true},
        {reactive, WakeKind::Window, true},
        {UpdateMode::Reactive(1s, true, false, false), WakeKind::User, false},
        {UpdateMode::Reactive(1s, true, false, false), WakeKind::Device, true},
        {UpdateMode::Continuous(), WakeKind::Device, true},
    };
    for (auto& c : cases)
        EXPECT_EQ(mode_wakes_on(c.mode, c.kind), c.wakes);
}

// The window counts as focused from the start, so the 5 s mode applies before any focus call. The
// request sent in frame 2 shows after that frame and is gone after the third, so one request
// cannot keep the loop awake.
TEST(Pacing, ModeFollowsWindowFocusAndRedrawRequestsAreSeenOnce) {
    App app;
    Headless h(app, 430, 880);
    UpdateModes modes;
    modes.focused = UpdateMode::Reactive(5s);
    modes.unfocused = UpdateMode::Reactive(60s);
    app.insert_resource(modes);
    EXPECT_EQ(current_mode(app.world()).wait, 5s);
    h.set_focused(false);
    EXPECT_EQ(current_mode(app.world()).wait, 60s);

    int frame = 0;
    app.add_systems(Last, System("ask_once", [&frame](World& w) {
                        if (++frame == 2) w.send(RequestRedraw{});
                    }));
    h.frame();
    EXPECT_FALSE(h.redraw_requested());
    h.frame();
    EXPECT_TRUE(h.redraw_requested());
    h.frame();
    EXPECT_FALSE(h.redraw_requested());
}

// Traced by frame: 1 enters A and asks for another, 2 is quiet, 3 holds the pending request for B,
// 4 enters B, 5 is quiet again. Without the redraw after frame 3 the change would sit until the
// next input or the end of the wait.
TEST(Pacing, AStateChangeAsksForTheFramesThatApplyAndFollowIt) {
    enum class Scene { A, B };
    App app;
    Headless h(app, 430, 880);
    app.init_state(Scene::A);
    bool ask = false;
    app.add_systems(Update, System("ask_for_b", [&ask](World& w) {
                        // exchange clears the flag as it reads it, so B is requested in one frame
                        // only and the loop can settle afterwards.
                        if (std::exchange(ask, false)) set_next_state(w, Scene::B);
                    }));
    h.frame(); // enters A
    EXPECT_TRUE(h.redraw_requested());
    h.frame();
    EXPECT_FALSE(h.redraw_requested()); // settled: the loop may sleep
    ask = true;
    h.frame(); // a click asks for B: the frame that applies it must not wait for input
    EXPECT_TRUE(h.redraw_requested());
    h.frame(); // enters B
    EXPECT_EQ(app.world().resource<State<Scene>>().current, Scene::B);
    EXPECT_TRUE(h.redraw_requested());
    h.frame();
    EXPECT_FALSE(h.redraw_requested());
}

// A repeat still arrives as a message but does not set just_pressed again, so frame 2 adds only
// "down a repeat". The fourth frame has no input and must add nothing, which shows that the
// release lasts one frame.
TEST(Input, RepeatIsNotAPressAndReleasesAreSeenOnce) {
    App app;
    Headless h(app, 430, 880);
    std::vector<std::string> seen;
    app.add_systems(Update, System("watch", [&seen](World& w) {
                        auto& keys = w.resource<ButtonInput<KeyCode>>();
                        if (keys.just_pressed(KeyCode::KeyA)) seen.push_back("pressed");
                        if (keys.just_released(KeyCode::KeyA)) seen.push_back("released");
                        // Read after the state checks, so "pressed" comes before "down a" within a
                        // frame. The release carries no text, hence the expected "up " with
                        // nothing behind it.
                        for (auto* m : w.local<MessageCursor<KeyboardInput>>().read(w))
                            seen.push_back(std::string(m->pressed ? "down " : "up ") + m->logical +
                                           (m->repeat ? " repeat" : ""));
                    }));
    h.key_down(KeyCode::KeyA, "a");
    h.frame();
    h.key_down(KeyCode::KeyA, "a", true);
    h.frame();
    EXPECT_TRUE(app.world().resource<ButtonInput<KeyCode>>().pressed(KeyCode::KeyA));
    h.key_up(KeyCode::KeyA);
    h.frame();
    h.frame();
    EXPECT_EQ(seen, (std::vector<std::string>{"pressed", "down a", "down a repeat", "released", "up "}));
}

// No key_up is ever sent for Shift: losing focus alone has to release it, or the key would stay
// held. The cursor becomes nullopt instead of keeping its last position.
TEST(Input, FocusLossReleasesHeldKeysAndCursorLeavesAsNone) {
    App app;
    Headless h(app, 430, 880);
    h.key_down(KeyCode::ShiftLeft);
    h.move_cursor(10, 20);
    h.frame();
    EXPECT_TRUE(app.world().resource<ButtonInput<KeyCode>>().pressed(KeyCode::ShiftLeft));
    EXPECT_EQ(app.world().resource<Window>().cursor, (Vec2{10, 20}));
    h.set_focused(false);
    h.cursor_left();
    h.frame();
    EXPECT_FALSE(app.world().resource<ButtonInput<KeyCode>>().pressed(KeyCode::ShiftLeft));
    EXPECT_EQ(app.world().resource<Window>().cursor, std::nullopt);
}

// Follows touch id 7. `started` lists it for one frame only, while `held` keeps it with its newest
// position until the cancel moves it to `cancelled`.
TEST(Input, TouchesStartMoveAndEnd) {
    App app;
    Headless h(app, 430, 880);
    h.touch(InputEvent::Kind::TouchStart, 7, 1, 2);
    h.frame();
    auto& t = app.world().resource<Touches>();
    ASSERT_EQ(t.started.size(), 1u);
    EXPECT_EQ(t.held.size(), 1u);
    h.touch(InputEvent::Kind::TouchMove, 7, 5, 6);
    h.frame();
    EXPECT_TRUE(app.world().resource<Touches>().started.empty());
    EXPECT_EQ(app.world().resource<Touches>().find(7)->x, 5);
    h.touch(InputEvent::Kind::TouchCancel, 7, 5, 6);
    h.frame();
    EXPECT_EQ(app.world().resource<Touches>().cancelled.size(), 1u);
    EXPECT_FALSE(app.world().resource<Touches>().any_held());
}

// Reads one pixel of a PNG written by save_png.
SDL_Color pixel(const std::string& path, int x, int y) {
    SDL_Surface* s = IMG_Load(path.c_str());
    EXPECT_NE(s, nullptr);
    // EXPECT records a failure but does not leave the function, so a file that fails to load needs
    // this return; the caller then gets a zeroed colour.
    if (!s) return {};
    // Converting to RGBA32 fixes the byte order as red, green, blue, alpha whatever layout the
    // file was loaded in, which the indexing below relies on.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(s);
    // Rows are stepped by pitch, in bytes, because a row may be padded beyond four bytes per
    // pixel. There is no range check, so x and y must lie inside the image.
    auto* p = static_cast<Uint8*>(rgba->pixels) + y * rgba->pitch + x * 4;
    SDL_Color c{p[0], p[1], p[2], p[3]};
    SDL_FreeSurface(rgba);
    return c;
}

// The process id keeps test processes running at the same time from overwriting each other's
// image. The caller deletes the file.
std::string temp_png(const char* name) {
    return (fs::temp_directory_path() / ("tg-" + std::to_string(::getpid()) + "-" + name + ".png")).string();
}

TEST(Drawing, MeshThroughTheCameraWithYUpAndZOrderAtScaleTwo) {
    App app;
    Headless h(app, 100, 80, 2);
    app.insert_resource(ClearColor{Color::srgb8(18, 21, 39)});
    World& w = app.world();
    w.spawn(Camera2d{});
    auto& meshes = w.resource_mut<Meshes>();
    // A red square over the upper half of the centre line, and a green one
    // below it in z that covers the same place plus the lower half.
    Mesh red{{{0, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 20, 0}}, {}, {0, 1, 2, 0, 2, 3}};
    // One colour for each of the four vertices.
    red.colors.assign(4, LinearRgba{1, 0, 0, 1});
    Mesh green{{{0, -20, 0}, {20, -20, 0}, {20, 20, 0}, {0, 20, 0}}, {}, {0, 1, 2, 0, 2, 3}};
    green.colors.assign(4, LinearRgba{0, 1, 0, 1});
    auto hr = meshes.add(red);
    auto hg = meshes.add(green);
    auto mat = w.resource_mut<ColorMaterials>().add(ColorMaterial{LinearRgba{1, 1, 1, 1}});
    w.spawn(Mesh2d{hr}, MeshMaterial2d{mat}, Transform::from_xyz(0, 0, 2));
    // Spawned after the red square but with the lower z, so drawing in spawn order would wrongly
    // leave green on top at the shared place.
    w.spawn(Mesh2d{hg}, MeshMaterial2d{mat}, Transform::from_xyz(0, 0, 1));
    h.frame();
    auto path = temp_png("mesh");
    ASSERT_TRUE(h.save_png(path));
    // Physical 200 x 160; the centre is (100, 80); logical (10, 10) is physical (120, 60).
    SDL_Color above = pixel(path, 120, 60);
    // 20 physical pixels right of and below the centre is world (10, -10) at scale two. Red covers
    // only y from 0 to 20, so green shows here.
    SDL_Color below = pixel(path, 120, 100);
    // World (-40, 30), outside both squares, where the clear colour must come through unchanged.
    SDL_Color outside = pixel(path, 20, 20);
    // The cast makes a failed check print a number, since Uint8 would be shown as a character.
    EXPECT_EQ(int(above.r), 255);
    EXPECT_EQ(int(above.g), 0);
    EXPECT_EQ(int(below.g), 255);
    EXPECT_EQ(int(outside.r), 18);
    EXPECT_EQ(int(outside.b), 39);
    fs::remove(path);
}

TEST(Drawing, LinearColoursAreWrittenAsSrgb) {
    // 1.055 * 0.5^(1/2.4) - 0.055 is about 0.7354. The checks below require the two functions to
    // undo each other and negative input to be held at exactly 0.
    EXPECT_NEAR(linear_to_srgb(0.5f), 0.7354f, 1e-3);
    EXPECT_NEAR(srgb_to_linear(linear_to_srgb(0.2f)), 0.2f, 1e-5);
    EXPECT_EQ(linear_to_srgb(-1.f), 0.f);
}

} // namespace
