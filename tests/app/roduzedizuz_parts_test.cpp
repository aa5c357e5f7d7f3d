// The Roduze Dizuz screen's systems one at a time on a bare world (physics tick, keys, intents,
// camera, pacing, scene buffers), the head-up display on the real screen, and the start-up loading.
#include "app/crashlog/crashlog.hpp"
#include "roduzedizuz_support.hpp"

#include <cmath>
#include <limits>

using namespace rdz_test;
using rd::Intent;
using rd::Phase;
namespace progress = core::roduzedizuz::progress;

namespace {

// The resources the game's systems read, without a window or a shell.
struct Bare {
    // Declared ahead of the world so that it is destroyed after it: the store inside the world
    // points into this folder.
    test_support::TempDir dir;
    World w;
    Bare() {
        w.insert_resource(Time{});
        w.insert_resource(RealTime{});
        w.insert_resource(rd::Mg{});
        w.insert_resource(rd::Intents{});
        // The store writes to a folder of its own, so each test starts with no saved progress and
        // can tell from the file's presence whether anything was written.
        w.insert_resource(rd::Saves{progress::Store(dir.path() / "roduzedizuz.json")});
        w.insert_resource(ButtonInput<KeyCode>{});
        w.insert_resource(shell::KeyFocus{});
        w.insert_resource(NextState<shell::Screen>{});
    }
    rd::Mg& mg() { return w.resource_mut<rd::Mg>(); }
    std::vector<Intent>& intents() { return w.resource_mut<rd::Intents>().list; }
    // Runs the physics system directly, with no schedule around it. The cast cuts the time to
    // whole nanoseconds, so 1/240 s becomes 4,166,666 ns, and sums built on it need a small
    // tolerance.
    void tick(double dt) {
        w.resource_mut<Time>().delta =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(dt));
        rd::physics_tick(w);
    }
    // Replaces the run and the phase only. The trail, the step backlog, the banner and the player
    // stay as the test left them.
    void rolling() {
        mg().glide = core::roduzedizuz::Glide(42, 0);
        mg().phase = Phase::Rolling;
    }
};

// A plain cast of a negative, NaN or too large double to an unsigned integer is undefined in C++,
// so the conversion has to clamp: below zero and NaN give 0, too large gives the greatest value,
// and fractions are cut off, not rounded.
TEST(RoduzeDizuzParts, WholePoints) {
    struct {
        double score;
        std::uint64_t points;
    } points[] = {{-5, 0},
                  {0, 0},
                  {std::numeric_limits<double>::quiet_NaN(), 0},
                  {12345.9, 12345},
                  {1e30, std::numeric_limits<std::uint64_t>::max()},
                  {std::numeric_limits<double>::infinity(), std::numeric_limits<std::uint64_t>::max()}};
    for (auto& c : points)
        EXPECT_EQ(rd::whole_points(c.score), c.points) << c.score;
    // Pins the size of an intent, so a new or wider field that makes it grow fails here.
    EXPECT_EQ(sizeof(Intent), 16u);
}

TEST(RoduzeDizuzParts, PhysicsTickTurnsFrameTimeIntoCappedSteps) {
    Bare b;
    b.rolling();
    b.tick(1.0); // capped at 0.25 s: 30 steps
    EXPECT_NEAR(b.mg().glide.time, 0.25, 1e-9);
    // What is left in the backlog must be less than a whole step, or a step that was due has been
    // skipped.
    EXPECT_LT(b.mg().step_acc, core::roduzedizuz::STEP);
    // Thirty steps ran but one point was added: the trail grows per frame, not per step.
    EXPECT_EQ(b.mg().trail.size(), 1u);

    // Shorter than a step: nothing runs, the trail and the shown score still follow.
    double t = b.mg().glide.time;
    // With an empty backlog, 1/240 s is half of a 1/120 s step and cannot complete one.
    b.mg().step_acc = 0;
    b.mg().glide.score = 1000;
    b.mg().shown_score = 0;
    // No step will move the marble in this frame, so it is moved by hand, far enough to earn a new
    // trail point.
    b.mg().glide.pos.x += 5;
    b.tick(1.0 / 240);
    EXPECT_EQ(b.mg().glide.time, t);
    EXPECT_EQ(b.mg().trail.size(), 2u);
    // The shown score closes 8 × dt of its gap to the real one: 1000 × 8 / 240 is about 33.3.
    EXPECT_NEAR(b.mg().shown_score, 1000 * 8.0 / 240, 1e-4); // the clock keeps whole nanoseconds
    b.mg().shown_score = 0;
    b.mg().step_acc = -1; // keeps this frame from stepping
    b.tick(1.0 / 60);
    EXPECT_NEAR(b.mg().shown_score, 133.333333, 1e-4);
    b.mg().step_acc = -1;
    b.tick(0.2);
    // Here 8 × 0.2 is 1.6, more than the whole gap. The share is held at 1, so the shown score
    // lands exactly on 1000 and does not overshoot.
    EXPECT_EQ(b.mg().shown_score, 1000);
    b.mg().glide.score = 10; // a lower score shows at once
    b.mg().step_acc = -1;
    b.tick(0.01);
    EXPECT_EQ(b.mg().shown_score, 10);

    // The trail keeps the last 26 points, never two within 1 unit on both axes.
    for (int i = 0; i < 100; ++i)
        b.tick(1.0 / 60);
    // The backlog stood at -0.99 s before the loop, so about the first 60 of its 100 ticks run no
    // step. The remaining 40 or so still lay down more points than the trail keeps.
    auto& trail = b.mg().trail;
    EXPECT_EQ(trail.size(), rd::TRAIL_POINTS);
    for (std::size_t i = 1; i < trail.size(); ++i)
        EXPECT_TRUE(std::abs(trail[i].first - trail[i - 1].first) >= 1 ||
                    std::abs(trail[i].second - trail[i - 1].second) >= 1);
}

TEST(RoduzeDizuzParts, BannersAgeInEveryPhaseAndNightfallEndsTheFrame) {
    Bare b;
    // The last value is the banner's age in seconds. 1.3 + 0.05 = 1.35 is still shown and 1.45 is
    // gone, so the limit lies between them, and the ageing goes on while the game is paused.
    b.mg().banner = rd::Banner{"Rough landing", Color{}, 1.3f};
    b.mg().phase = Phase::Paused;
    b.tick(0.05);
    ASSERT_TRUE(b.mg().banner);
    EXPECT_FLOAT_EQ(b.mg().banner->age, 1.35f);
    b.tick(0.1);
    EXPECT_FALSE(b.mg().banner);

    b.rolling();
    b.mg().player = core::save::Slot::person(5); // progress changes go to the player of the screen
    // The night is put 10 units ahead of the marble, so the first step already finds the run lost.
    // The 0.1 s tick would otherwise have run about 12 steps.
    b.mg().glide.night_x = b.mg().glide.pos.x + 10;
    b.tick(0.1);
    EXPECT_EQ(b.mg().phase, Phase::Over);
    EXPECT_NEAR(b.mg().glide.time, core::roduzedizuz::STEP, 1e-12); // later steps were not run
    EXPECT_EQ(b.mg().step_acc, 0);                                  // the backlog is dropped
    // The frame was cut short, yet the trail still ends at the marble's final place.
    EXPECT_EQ(b.mg().trail.back().first, b.mg().glide.pos.x);
    ASSERT_TRUE(b.mg().last_run);
    EXPECT_EQ(b.mg().progress.runs, 1u);
    // Players are stored under text keys: person 5 under "5". An entry under "guest" would mean
    // that the run was credited to the wrong player.
    const auto& players = b.w.resource<rd::Saves>().store.players;
    EXPECT_TRUE(players.contains("5"));
    EXPECT_FALSE(players.contains("guest"));
}

TEST(RoduzeDizuzParts, KeysByPhase) {
    struct Case {
        Phase phase;
        std::vector<KeyCode> down; // pressed this frame (and held)
        // Puts the key focus on an entity before the keys are read. Space and Enter then neither
        // start a run nor count as holding.
        bool ring;
        // Empty means that reading the keys must add nothing to the list.
        std::optional<Intent::Kind> intent;
        // Expected state of the hold. The key that starts a run also holds from that same frame,
        // while a Super or Control key in the press prevents both.
        bool held;
    } cases[] = {
        {Phase::Ready, {KeyCode::KeyA}, false, Intent::Kind::Start, true},
        {Phase::Ready, {KeyCode::Digit7}, false, Intent::Kind::Start, true},
        {Phase::Ready, {KeyCode::Space}, false, Intent::Kind::Start, true},
        {Phase::Ready, {KeyCode::Space}, true, std::nullopt, false},
        {Phase::Ready, {KeyCode::Enter}, true, std::nullopt, false},
        {Phase::Ready, {KeyCode::KeyP}, false, std::nullopt, false},
        {Phase::Ready, {KeyCode::SuperLeft, KeyCode::KeyA}, false, std::nullopt, false},
        {Phase::Ready, {KeyCode::ControlLeft}, false, std::nullopt, false},
        {Phase::Ready, {KeyCode::Escape}, false, Intent::Kind::Back, false},
        {Phase::Styles, {KeyCode::Escape}, false, Intent::Kind::CloseStyles, false},
        {Phase::Styles, {KeyCode::KeyA}, false, std::nullopt, false},
        {Phase::Rolling, {KeyCode::KeyA}, false, std::nullopt, true},
        {Phase::Rolling, {KeyCode::SuperRight, KeyCode::KeyA}, false, std::nullopt, false},
        {Phase::Rolling, {KeyCode::KeyP}, false, Intent::Kind::Pause, false},
        {Phase::Rolling, {KeyCode::Escape}, false, Intent::Kind::Back, false},
        {Phase::Paused, {KeyCode::KeyP}, false, Intent::Kind::Resume, false},
        {Phase::Paused, {KeyCode::KeyA}, false, std::nullopt, false},
        {Phase::Over, {KeyCode::KeyP}, false, std::nullopt, false},
    };
    // Printed with a failure as the index into the table, counted from 0.
    int row = 0;
    for (const Case& c : cases) {
        // A fresh world per row, so a key, a hold or an intent cannot leak into the next case.
        Bare b;
        b.mg().phase = c.phase;
        auto& keys = b.w.resource_mut<ButtonInput<KeyCode>>();
        for (KeyCode k : c.down)
            keys.press(k);
        if (c.ring) b.w.resource_mut<shell::KeyFocus>() = shell::KeyFocus{Entity{1, 0}, true};
        rd::read_keys(b.w);
        auto& list = b.intents();
        ASSERT_LE(list.size(), 1u) << row;
        EXPECT_EQ(list.empty() ? std::nullopt : std::optional(list[0].kind), c.intent) << row;
        // Rows that leave the screen or the style list make no claim about the hold, so their
        // false in the table is not checked.
        if (c.intent != Intent::Kind::Back && c.intent != Intent::Kind::CloseStyles) {
            EXPECT_EQ(b.mg().held_by_key, c.held) << row;
        }
        ++row;
    }
}

TEST(RoduzeDizuzParts, IntentsAreAppliedInOrderAgainstThePhase) {
    Bare b;
    // Each intent is judged by the phase the one before it left: Pause does not fit Ready, but it
    // does fit once Start has set the marble rolling.
    b.intents() = {Intent::of(Intent::Kind::Start), Intent::of(Intent::Kind::Pause)};
    rd::apply_intents(b.w);
    EXPECT_EQ(b.mg().phase, Phase::Paused); // started and paused in one frame
    // The list must be emptied, or the same intents would be applied again in the next frame.
    EXPECT_TRUE(b.intents().empty());

    b.intents() = {Intent::buy(progress::Upgrade::Push), Intent::choose_style(0),
                   Intent::of(Intent::Kind::Again), Intent::of(Intent::Kind::PressDown)};
    rd::apply_intents(b.w);
    EXPECT_EQ(b.mg().phase, Phase::Paused); // none of them fits a paused run
    // An intent that does not fit the phase is dropped silently. Even the purchase leaves no
    // message.
    EXPECT_FALSE(b.mg().note);
    EXPECT_FALSE(b.mg().held_by_pointer);

    Bare s;
    s.mg().phase = Phase::Styles;
    s.intents() = {Intent::choose_style(4), Intent::choose_style(3)};
    rd::apply_intents(s.w);
    ASSERT_TRUE(s.mg().note); // index 4 was dropped, Starry night refused
    EXPECT_EQ(s.mg().note->text, "Not enough coins for Starry night yet. Coins come from runs.");

    // A sixth level is refused with its own text, and nothing is written.
    Bare t;
    t.mg().progress.upgrades["push"] = 5;
    // The store gets the same progress as the screen. This changes memory only, so a file found
    // afterwards could come only from the refused purchase.
    t.w.resource_mut<rd::Saves>().store.players["guest"] = t.mg().progress;
    t.intents() = {Intent::buy(progress::Upgrade::Push)};
    rd::apply_intents(t.w);
    ASSERT_TRUE(t.mg().note);
    EXPECT_EQ(t.mg().note->text, "Push is already at its top level.");
    EXPECT_FALSE(std::filesystem::exists(t.dir.path() / "roduzedizuz.json"));

    Bare back;
    back.intents() = {Intent::of(Intent::Kind::Back), Intent::of(Intent::Kind::Start)};
    rd::apply_intents(back.w);
    // Leaving is only requested here. The change waits in the pending state, which is why the rest
    // of the list is still applied.
    EXPECT_EQ(back.w.resource<NextState<shell::Screen>>().pending, std::optional(shell::Screen::Picker));
    EXPECT_EQ(back.mg().phase, Phase::Rolling); // a Back does not stop the intents after it
}

TEST(RoduzeDizuzParts, CameraZoomFollowsTheWindowAndTheMarble) {
    core::roduzedizuz::Glide g(7, 0);
    struct {
        double w, h, base;
    } sizes[] = {{600, 950, 1}, {300, 950, 0.5}, {1200, 950, 1}};
    // Near the ground the zoom is the smaller of width / 600 and height / 950: a 300 wide window
    // gives 0.5, and a 1200 wide one stays at 1 because of its height.
    for (auto& s : sizes) {
        auto t = rd::camera_target(g.terrain, g.pos.x, g.pos.y, s.w, s.h, s.base);
        EXPECT_DOUBLE_EQ(t.zoom, s.base) << s.w;
        // The view's centre lies ahead of the marble by 18 % of the window's width, turned into
        // world units by the zoom: 0.18 × 300 / 0.5 = 108.
        EXPECT_DOUBLE_EQ(t.cx, g.pos.x + 0.18 * s.w / s.base);
    }
    // At such a height the zoom has reached its lower limit.
    auto high = rd::camera_target(g.terrain, g.pos.x, 20000, 600, 950, 1);
    EXPECT_DOUBLE_EQ(high.zoom, 0.35);

    Bare b;
    b.w.insert_resource(Window{});
    b.mg().glide = g;
    b.w.resource_mut<Time>().delta = std::chrono::milliseconds(100);
    rd::follow_camera(b.w);
    // For this window 430 / 600, about 0.717, is less than 880 / 950, about 0.926, so the width
    // decides.
    auto first = rd::camera_target(g.terrain, g.pos.x, g.pos.y, 430, 880, std::min(430.0 / 600, 880.0 / 950));
    EXPECT_TRUE(b.mg().cam_placed);
    EXPECT_DOUBLE_EQ(b.mg().cam_y, first.cam_y); // snapped on the first frame
    EXPECT_DOUBLE_EQ(b.mg().zoom, first.zoom);
    b.mg().glide.pos.y += 3000; // flies high: the height eases by 4 × dt of the way
    double y0 = b.mg().cam_y;
    // Must be worked out before the camera moves, because it takes the current zoom and the next
    // call changes that.
    auto target = rd::camera_target(g.terrain, g.pos.x, g.pos.y + 3000, 430, 880, b.mg().zoom);
    rd::follow_camera(b.w);
    EXPECT_NEAR(b.mg().cam_y, y0 + 0.4 * (target.cam_y - y0), 1e-9);
    // A frame of 0.5 s moves the height and the zoom all the way to their targets.
    b.w.resource_mut<Time>().delta = std::chrono::milliseconds(500);
    auto full = rd::camera_target(g.terrain, g.pos.x, g.pos.y + 3000, 430, 880, b.mg().zoom);
    rd::follow_camera(b.w);
    // 4 × 0.5 would be twice the way. The share is held at 1, so a long frame cannot throw the
    // camera past its target.
    EXPECT_DOUBLE_EQ(b.mg().cam_y, full.cam_y);
    EXPECT_DOUBLE_EQ(b.mg().zoom, full.zoom);
}

TEST(RoduzeDizuzParts, PacingIsSteadyOnlyWhileRolling) {
    Bare b;
    b.w.insert_resource(UpdateModes{});
    b.w.add_messages<RequestRedraw>();
    // The cursor remembers what it has read, so each read below returns only the requests sent
    // since the last one.
    MessageCursor<RequestRedraw> redraws;
    b.mg().cam_placed = true;
    for (Phase p : {Phase::Ready, Phase::Styles, Phase::Rolling, Phase::Paused, Phase::Over}) {
        b.mg().phase = p;
        rd::pace_redraw(b.w);
        const UpdateModes& m = b.w.resource<UpdateModes>();
        // A rolling marble gets the same steady wait with or without window focus. The other
        // phases use the idle waits, which differ by focus.
        bool rolling = p == Phase::Rolling;
        EXPECT_EQ(m.focused,
                  UpdateMode::Reactive(rolling ? shell::STEADY_WAIT : shell::IDLE_FOCUSED_WAIT, false));
        EXPECT_EQ(m.unfocused,
                  UpdateMode::Reactive(rolling ? shell::STEADY_WAIT : shell::IDLE_UNFOCUSED_WAIT, false));
    }
    EXPECT_TRUE(redraws.read(b.w).empty()); // nothing animates
    // The second value is the time the note was set. It asks for redraws until it is 4 s old: at
    // 3.99 s one is sent, at exactly 4 s none.
    b.mg().note = rd::Note{"x", 0};
    b.w.resource_mut<RealTime>().elapsed = std::chrono::milliseconds(3990);
    rd::pace_redraw(b.w);
    EXPECT_EQ(redraws.read(b.w).size(), 1u);
    b.w.resource_mut<RealTime>().elapsed = std::chrono::seconds(4);
    rd::pace_redraw(b.w);
    EXPECT_TRUE(redraws.read(b.w).empty());
}

TEST(RoduzeDizuzParts, SceneBuffers) {
    rd::Mg mg;
    mg.glide = core::roduzedizuz::Glide(3, 0);
    mg.zoom = 0.7;
    mg.cam_x = mg.glide.pos.x + 100;
    mg.cam_y = 300;
    mg.cam_placed = true;
    // Captures the state by reference, so each call counts the vertices for the camera, trail and
    // night as they stand at that moment.
    auto count = [&](std::uint8_t layer) { return rd::layer_buffer(mg, layer, 430, 880).positions.size(); };
    EXPECT_EQ(count(0), 10u);
    EXPECT_EQ(count(1), 82u);
    EXPECT_EQ(count(2), 194u);
    EXPECT_EQ(count(3), 194u);
    EXPECT_EQ(count(5), 388u);
    EXPECT_EQ(count(6), 0u); // empty trail
    mg.trail.push_back({mg.glide.pos.x, mg.glide.pos.y});
    auto one = rd::layer_buffer(mg, 6, 430, 880);
    // A single trail point gives a pair of vertices, but a triangle needs a second point, so there
    // are no indices.
    EXPECT_EQ(one.positions.size(), 2u);
    EXPECT_TRUE(one.indices.empty());
    EXPECT_EQ(count(7), 0u); // the night is far behind (its front off the left edge)
    // Puts the front in the middle of the window, so that the night covers its left half.
    mg.glide.night_x = mg.cam_x;
    std::size_t stars = 0; // the stars left of the front
    // The star places are worked out again here, measured from the window's centre. Star 0 is at
    // -215 + 430 × 31 / 400, about -182, and counts; star 2 is at about 27 and does not. Seven of
    // the 14 pass, which makes 6 + 41 × 7 = 293 vertices below.
    for (unsigned k = 0; k < 14; ++k)
        if (-215.0f + 430.0f * (float((31 + 97 * k) % 400) / 400.0f) < -6) ++stars;
    // Without a star in the night, the count below would not test the discs at all.
    EXPECT_GT(stars, 0u);
    EXPECT_EQ(count(7), 6u + 41u * stars); // quad, fade band and one disc per star
    // The sky line shows only strictly inside the window.
    EXPECT_EQ(count(4), 0u);
    // Dividing by the zoom turns pixels into world units: this puts the line exactly 100 pixels
    // above the centre.
    mg.cam_y = 950 - 100 / mg.zoom;
    EXPECT_GT(count(4), 0u);
    mg.cam_y = 950 - 440 / mg.zoom; // exactly on the top edge
    EXPECT_EQ(count(4), 0u);

    // Style names are matched exactly. "Ember" with a capital is not one of them and gets the
    // colours of clear glass.
    EXPECT_EQ(rd::marble_palette("Ember").colours, rd::marble_palette("glass").colours);
    EXPECT_TRUE(rd::marble_palette("starry").starry);
    EXPECT_EQ(rd::marble_part_buffer(rd::marble_palette("starry"), 2).positions.size(), 5u * 41);
    EXPECT_EQ(rd::marble_part_buffer(rd::marble_palette("ember"), 2).indices.size(), 2u * 28 * 3);
}

TEST(RoduzeDizuzParts, HudFollowsTheNightTheMultiplierAndTheBanner) {
    Game g;
    g.open();
    // While paused the marble and the night stand still, so the gap set below is the one that gets
    // drawn.
    g.mg().phase = Phase::Paused;
    // The bar's width is the gap divided by 25, held between 2 and 100: 2600 would give 104 and
    // shows 100, 10 would give 0.4 and shows 2. The text changes strictly below 1000 and 500, and
    // the colour below 1000.
    struct {
        double gap;
        const char* text;
        float width;
        bool coral;
    } rows[] = {{2600, "Stay ahead of nightfall", 100, false},
                {1000, "Stay ahead of nightfall", 40, false},
                {999.9, "Night is catching up", 39.996f, true},
                {499.9, "Night is right behind you!", 19.996f, true},
                {10, "Night is right behind you!", 2, true}};
    for (auto& r : rows) {
        g.mg().glide.night_x = g.state().glide.pos.x - r.gap;
        g.h.frame();
        EXPECT_EQ(g.txt(rd::TxtKind::NIGHT), r.text) << r.gap;
        for (Entity e : g.w().query<rd::NightFill>().entities()) {
            EXPECT_NEAR(g.w().get<Node>(e)->width.value, r.width, 1e-3) << r.gap;
            EXPECT_EQ(g.w().get<BackgroundColor>(e)->color, r.coral ? rd::colours::CORAL : ui::ACCENT);
        }
    }
    // Answers for the first pill found, and says not shown when there is none.
    auto pill_shown = [&] {
        for (Entity e : g.w().query<rd::MultPill>().entities())
            return g.w().get<Node>(e)->display != Display::None;
        return false;
    };
    EXPECT_FALSE(pill_shown());
    EXPECT_EQ(g.txt(rd::TxtKind::MULT), "");
    g.mg().glide.mult = 2;
    g.mg().banner = rd::Banner{"Smooth landing!  x2", ui::ACCENT, 1.15f};
    g.h.frame();
    EXPECT_TRUE(pill_shown());
    EXPECT_EQ(g.txt(rd::TxtKind::MULT), "x2");
    EXPECT_EQ(g.txt(rd::TxtKind::BANNER), "Smooth landing!  x2");
    float age = g.state().banner->age; // 1.15 and the frame's own sixtieth of a second
    for (auto [e, t] : g.w().query<rd::Txt>()) {
        if (t.kind == rd::TxtKind::BANNER) {
            // The banner is solid up to 0.9 s and then fades at 2 per second. At an age of about
            // 1.167 the alpha is about 0.467.
            EXPECT_NEAR(g.w().get<TextColor>(e)->color.a, 1 - 2 * (age - 0.9f), 1e-5);
        }
    }
    // Both scores are set, so that the shown one has no positive value to ease from.
    g.mg().glide.score = -50;
    g.mg().shown_score = -50;
    g.h.frame();
    EXPECT_EQ(g.txt(rd::TxtKind::SCORE), "0");
}

TEST(RoduzeDizuzParts, AnIdleScreenChangesNothing) {
    Game g;
    // Shared with the probe, which the app keeps and runs in every frame.
    auto changed = std::make_shared<std::vector<std::string>>();
    // Runs in the last schedule, so it sees what the frame's earlier systems touched. Writing an
    // equal value may count as a change too, so systems should write only on a difference.
    g.app.add_systems(Last, System("probe", [changed](World& w) {
                          if (w.any_changed<Text>()) changed->push_back("Text");
                          if (w.any_changed<TextColor>()) changed->push_back("TextColor");
                          if (w.any_changed<Node>()) changed->push_back("Node");
                          if (w.any_changed<Visibility>()) changed->push_back("Visibility");
                          if (w.any_changed<BackgroundColor>()) changed->push_back("BackgroundColor");
                          if (w.any_changed<Transform>()) changed->push_back("Transform");
                      }));
    g.open();
    g.h.frames(40); // past the settling frames
    changed->clear();
    g.h.frames(3);
    // Comparing whole lists makes a failure print the names of the components that changed.
    EXPECT_EQ(*changed, std::vector<std::string>{});
    EXPECT_FALSE(g.h.redraw_requested());
}

TEST(RoduzeDizuzStartup, DamagedProgressIsCopiedAsideAndRewritten) {
    testing_support::TempHome home;
    std::filesystem::create_directories(home.data_dir());
    spit(home.data_dir() / "roduzedizuz.json", "{not json");
    {
        // The game lives in an inner scope, so it is shut down before the files are examined.
        Game g(430, 880, &home);
        g.open();
        EXPECT_EQ(g.state().progress.coins, 0u);
    }
    EXPECT_EQ(bad_copies(home.data_dir()).size(), 1u);
    // Opening the screen adds no entry for the player: the rewritten file holds an empty list.
    EXPECT_EQ(slurp(home.data_dir() / "roduzedizuz.json"), R"({"version":1,"players":{}})");
}

TEST(RoduzeDizuzStartup, AnUncreatableDataFolderIsNotedAndTheGameStillRuns) {
    testing_support::TempHome home;
    std::filesystem::create_directories(home.path() / "Library");
    // An ordinary file now has the name of the folder that the data folder needs as its parent, so
    // creating it must fail.
    spit(home.path() / "Library/Application Support", "a file in the way");
    Game g(430, 880, &home);
    g.open();
    EXPECT_EQ(g.state().phase, Phase::Ready);
    // Read while the game is still running, so the message must already have reached the file.
    std::string log = slurp(home.log_file());
    EXPECT_NE(log.find("roduzedizuz progress: "), std::string::npos) << log;
    EXPECT_NE(log.find("Application Support"), std::string::npos);
}

} // namespace
