// Keyboard focus: reading order, Tab and the arrows, activation and its
// guard after a panel takes the focus, the ring, and Esc on the coming-soon
// screen. Buttons here carry hand-made layout results, so each case shows
// exactly where every button is.
#include "app/desktop/desktop.hpp"
#include "app/shell/focus.hpp"
#include "app/shell/pieces.hpp"
#include "app/shell/screens.hpp"
#include "engine/engine.hpp"
#include "engine/ui/ui.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

using namespace shell;
using namespace engine;
using namespace std::chrono_literals;
using desktop::Candidate;

namespace {

struct FocusApp {
    testing_support::TempHome home;
    App app;
    Headless h{app, 430, 880};
    std::vector<Entity> activated;
    std::vector<std::pair<Entity, bool>> show; // visibility changes for the next frame's UI pass

    explicit FocusApp(Screen screen = Screen::Picker, GameId open = GameId::Dezerodov) {
        app.insert_resource(OpenGame{open});
        app.insert_resource(KeyFocus{});
        app.init_state(screen);
        // The games with a module, as the game plugins mark them.
        for (GameId g : {GameId::Dezerodov, GameId::RavivaZuzav, GameId::Sudoku, GameId::RiriRuvizor,
                         GameId::RoduzeDizuz})
            shell::mark_playable(app, g);
        app.add_plugin(desktop::DesktopPlugin{});
        // Stands in for the UI pass, which writes visibility during a frame.
        app.add_systems(PostUpdate, System("visibility", [this](World& w) {
                            for (auto [e, v] : show)
                                w.set_if_neq(e, InheritedVisibility{v});
                            show.clear();
                        }));
        h.frame();
    }
    World& world() { return app.world(); }

    Entity button(float x, float y, std::optional<GameId> tile = std::nullopt, bool visible = true,
                  float width = 100) {
        World& w = world();
        Entity e = w.spawn(Button{}, Focusable{}, ComputedNode{},
                           UiGlobalTransform{Affine2::translate({x, y})}, InheritedVisibility{visible});
        w.get_mut<ComputedNode>(e)->size = Vec2{width, 40};
        if (tile) w.insert(e, PickerTile{*tile});
        w.observe<KeyActivate>(e, [this](Trigger<KeyActivate>& t) { activated.push_back(t.entity); });
        return e;
    }
    // The six picker tiles in a 2-column grid, spawned out of order.
    std::vector<Entity> tiles() {
        std::vector<Entity> t(6);
        for (int i : {3, 0, 5, 1, 4, 2})
            t[i] = button(i % 2 ? 320.f : 110.f, 300.f + 150.f * (i / 2), GameId(i));
        return t;
    }
    std::optional<Entity> focus() { return world().resource<KeyFocus>().entity; }
    bool shown() { return world().resource<KeyFocus>().shown; }
    void shift_tab() {
        h.key_down(KeyCode::ShiftLeft);
        h.tap(KeyCode::Tab);
        h.key_up(KeyCode::ShiftLeft);
        h.frame();
    }
};

TEST(Focus, CandidatesInReadingOrder) {
    FocusApp f;
    Entity b = f.button(300, 100.4f);
    Entity a = f.button(100, 99.6f); // same row once rounded, further left
    Entity c = f.button(50, 200);
    f.button(60, 150, std::nullopt, false);              // hidden
    f.button(70, 150, std::nullopt, true, 0);            // not laid out
    f.world().spawn(Focusable{}, InheritedVisibility{}); // no layout at all
    std::vector<Candidate> got = desktop::focus_candidates(f.world());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].entity, a);
    EXPECT_EQ(got[1].entity, b);
    EXPECT_EQ(got[2].entity, c);
    EXPECT_FALSE(got[0].tile.has_value());
}

TEST(Focus, CentresAreLogicalPixels) {
    FocusApp f;
    Entity e = f.button(600, 200); // physical pixels at scale 2
    f.world().get_mut<ComputedNode>(e)->inverse_scale_factor = 0.5f;
    auto got = desktop::focus_candidates(f.world());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].centre, (Vec2{300, 100}));
}

TEST(Focus, TabWalksAndWrapsShiftTabGoesBack) {
    FocusApp f(Screen::Game, GameId::Divozarar);
    Entity a = f.button(50, 50), b = f.button(150, 50), c = f.button(50, 150);
    f.shift_tab(); // no focus, not the picker: the last one
    EXPECT_EQ(f.focus(), c);
    EXPECT_TRUE(f.shown());
    f.h.tap(KeyCode::Tab);
    EXPECT_EQ(f.focus(), a); // wraps
    f.h.tap(KeyCode::Tab);
    EXPECT_EQ(f.focus(), b);
    f.shift_tab();
    f.shift_tab();
    EXPECT_EQ(f.focus(), c); // wraps back
    // A hidden ring: Tab shows it where the focus is, without moving.
    f.world().resource_mut<KeyFocus>().shown = false;
    f.h.tap(KeyCode::Tab);
    EXPECT_EQ(f.focus(), c);
    EXPECT_TRUE(f.shown());
    EXPECT_TRUE(f.activated.empty());
}

TEST(Focus, OnThePickerTheFirstKeyStartsAtTheOpenGamesTile) {
    for (KeyCode key : {KeyCode::Tab, KeyCode::ArrowDown, KeyCode::Enter, KeyCode::Space}) {
        FocusApp f(Screen::Picker, GameId::Sudoku);
        auto t = f.tiles();
        f.h.tap(key);
        EXPECT_EQ(f.focus(), t[3]) << key_name(key);
        EXPECT_TRUE(f.shown());
        EXPECT_TRUE(f.activated.empty()); // Enter and Space only show the ring
    }
    FocusApp f(Screen::Picker, GameId::RoduzeDizuz);
    auto t = f.tiles();
    f.shift_tab(); // not the last tile: the open game's
    EXPECT_EQ(f.focus(), t[5]);
    // Without a tile for the open game: Tab takes the first.
    FocusApp g(Screen::Picker, GameId::Sudoku);
    Entity only = g.button(10, 10);
    g.h.tap(KeyCode::Tab);
    EXPECT_EQ(g.focus(), only);
}

TEST(Focus, ArrowsPickTheNearestAheadAndStayAtTheEdge) {
    FocusApp f;
    auto t = f.tiles();
    f.h.tap(KeyCode::ArrowRight); // no focus: the open game's tile (Dezerodov)
    EXPECT_EQ(f.focus(), t[0]);
    f.h.tap(KeyCode::ArrowRight);
    EXPECT_EQ(f.focus(), t[1]);
    f.h.tap(KeyCode::ArrowRight); // right edge of the row
    EXPECT_EQ(f.focus(), t[1]);
    EXPECT_TRUE(f.shown());
    f.h.tap(KeyCode::ArrowDown);
    EXPECT_EQ(f.focus(), t[3]);
    f.h.tap(KeyCode::ArrowLeft);
    EXPECT_EQ(f.focus(), t[2]);
    f.h.tap(KeyCode::ArrowUp);
    EXPECT_EQ(f.focus(), t[0]);

    // along + 2 * perp: a far button straight ahead beats a near one off to the side.
    std::vector<Candidate> c = {{Entity{0, 0}, {0, 0}, {}},
                                {Entity{1, 0}, {100, 0}, {}},
                                {Entity{2, 0}, {40, 40}, {}},
                                {Entity{3, 0}, {0.5f, 30}, {}}};
    EXPECT_EQ(desktop::arrow_target(c, 0, {1, 0}), 1u);  // 100 against 40 + 80
    EXPECT_EQ(desktop::arrow_target(c, 0, {0, 1}), 3u);  // 30 + 1 against 40 + 80
    EXPECT_EQ(desktop::arrow_target(c, 0, {-1, 0}), 0u); // nothing more than 1 pixel ahead
    // Equal scores: the earlier in reading order.
    std::vector<Candidate> tie = {
        {Entity{0, 0}, {0, 0}, {}}, {Entity{1, 0}, {50, -10}, {}}, {Entity{2, 0}, {50, 10}, {}}};
    EXPECT_EQ(desktop::arrow_target(tie, 0, {1, 0}), 1u);
    // At the end of a row a button far above, a little further right (the
    // who's-playing row's button over the picker's grid), is not ahead.
    std::vector<Candidate> edge = {{Entity{0, 0}, {370, 100}, {}},
                                   {Entity{1, 0}, {107, 500}, {}},
                                   {Entity{2, 0}, {322, 500}, {}},
                                   {Entity{3, 0}, {107, 700}, {}}};
    EXPECT_EQ(desktop::arrow_target(edge, 2, {1, 0}), 2u);
    EXPECT_EQ(desktop::arrow_target(edge, 1, {1, 0}), 2u);
    EXPECT_EQ(desktop::arrow_target(edge, 2, {0, -1}), 0u); // up still reaches it
    EXPECT_EQ(desktop::arrow_target(edge, 2, {0, 1}), 3u);  // down to the next row's only tile
}

TEST(Focus, EnterSpaceAndKeypadEnterActivateTheFocusedButtonOnce) {
    for (KeyCode key : {KeyCode::Enter, KeyCode::NumpadEnter, KeyCode::Space}) {
        FocusApp f;
        auto t = f.tiles();
        f.h.tap(KeyCode::Tab);
        f.h.tap(KeyCode::Tab);
        ASSERT_EQ(f.focus(), t[1]);
        f.h.tap(key);
        EXPECT_EQ(f.activated, std::vector<Entity>{t[1]}) << key_name(key);
        EXPECT_EQ(f.focus(), t[1]);
    }
}

TEST(Focus, AKeyActivationDoesNotBubbleToTheParent) {
    FocusApp f;
    Entity parent = f.button(200, 100, std::nullopt, true, 400);
    Entity child = f.button(200, 300);
    f.world().set_parent(child, parent);
    f.h.tap(KeyCode::Tab);
    f.h.tap(KeyCode::Tab);
    ASSERT_EQ(f.focus(), child);
    f.h.tap(KeyCode::Enter);
    EXPECT_EQ(f.activated, std::vector<Entity>{child});
}

TEST(Focus, APanelButtonTakesTheFocusAndGuardsActivation) {
    FocusApp f(Screen::Game, GameId::Sudoku);
    f.button(50, 50);
    Entity again = f.button(100, 400, std::nullopt, false);
    f.world().insert(again, AutoFocus{});
    f.button(300, 400);
    f.h.frame();
    f.show = {{again, true}};
    f.h.frame(); // shown by the UI pass at the end of this frame
    f.h.frame(); // taken by the next pre-update
    EXPECT_EQ(f.focus(), again);
    EXPECT_TRUE(f.shown());
    EXPECT_TRUE(f.world().resource<desktop::FromPanel>().value);

    f.h.tap(KeyCode::Enter); // within 0.4 s
    EXPECT_TRUE(f.activated.empty());
    f.h.frame(400ms);
    f.h.tap(KeyCode::Space); // still fresh: Space does nothing
    EXPECT_TRUE(f.activated.empty());
    f.h.tap(KeyCode::Enter);
    EXPECT_EQ(f.activated, std::vector<Entity>{again});

    // An arrow moves the ring even without ArrowsMoveFocus, because the
    // focus came from the panel; then Space works.
    f.h.tap(KeyCode::ArrowRight);
    ASSERT_NE(f.focus(), again);
    f.h.tap(KeyCode::Space);
    EXPECT_EQ(f.activated.size(), 2u);
    // Tab ends the panel's hold: the arrows hide the ring again.
    f.h.tap(KeyCode::Tab);
    EXPECT_FALSE(f.world().resource<desktop::FromPanel>().value);
    f.h.tap(KeyCode::ArrowLeft);
    EXPECT_FALSE(f.shown());
}

TEST(Focus, OnAGameScreenArrowsAndTypingHideTheRingUnlessAllowed) {
    FocusApp f(Screen::Game, GameId::Sudoku);
    Entity a = f.button(50, 50);
    f.button(150, 50);
    f.h.tap(KeyCode::Tab);
    ASSERT_EQ(f.focus(), a);
    for (KeyCode k : {KeyCode::ShiftLeft, KeyCode::ShiftRight, KeyCode::SuperLeft, KeyCode::SuperRight}) {
        f.h.tap(k);
        EXPECT_TRUE(f.shown()) << key_name(k);
    }
    f.h.tap(KeyCode::ArrowRight);
    EXPECT_FALSE(f.shown());
    EXPECT_EQ(f.focus(), a);      // the focus stays, only the ring goes
    f.h.tap(KeyCode::ArrowRight); // ring hidden: nothing
    EXPECT_FALSE(f.shown());
    EXPECT_EQ(f.focus(), a);

    f.world().insert_resource(ArrowsMoveFocus{});
    f.h.tap(KeyCode::ArrowRight); // shows the ring where it is
    EXPECT_EQ(f.focus(), a);
    EXPECT_TRUE(f.shown());
    f.h.tap(KeyCode::ArrowRight);
    EXPECT_NE(f.focus(), a);
    for (KeyCode k : {KeyCode::ControlLeft, KeyCode::AltLeft, KeyCode::KeyQ, KeyCode::Escape}) {
        f.h.tap(KeyCode::Tab);
        ASSERT_TRUE(f.shown());
        f.h.tap(k);
        EXPECT_FALSE(f.shown()) << key_name(k);
    }
}

TEST(Focus, OnThePickerTypingNeverHidesTheRing) {
    FocusApp f;
    f.tiles();
    f.h.tap(KeyCode::Tab);
    f.h.type_text("hello");
    f.h.tap(KeyCode::Escape);
    EXPECT_TRUE(f.shown());
}

TEST(Focus, EnterOnAFocusThatIsNoCandidateHidesTheRingOnAGameScreen) {
    FocusApp f(Screen::Game, GameId::Sudoku);
    f.button(50, 50);
    Entity off = f.world().spawn(Focusable{}, InheritedVisibility{true}); // never laid out
    f.world().resource_mut<KeyFocus>() = KeyFocus{off, true};
    f.h.tap(KeyCode::Enter);
    EXPECT_TRUE(f.activated.empty());
    EXPECT_FALSE(f.shown());
}

TEST(Focus, WithoutCandidatesNoKeyDoesAnything) {
    FocusApp f(Screen::Game, GameId::Sudoku);
    Entity off = f.world().spawn(Focusable{}, InheritedVisibility{true});
    f.world().resource_mut<KeyFocus>() = KeyFocus{off, true};
    for (KeyCode k : {KeyCode::Tab, KeyCode::Enter, KeyCode::ArrowDown, KeyCode::KeyA})
        f.h.tap(k);
    EXPECT_EQ(f.world().resource<KeyFocus>(), (KeyFocus{off, true}));
}

TEST(Focus, AMousePressHidesTheRingButKeepsTheFocus) {
    FocusApp f;
    auto t = f.tiles();
    f.h.tap(KeyCode::Tab);
    f.h.tap(KeyCode::Tab);
    f.h.click(5, 5, MouseButton::Right);
    EXPECT_FALSE(f.shown());
    EXPECT_EQ(f.focus(), t[1]);
    f.h.tap(KeyCode::Tab);
    EXPECT_EQ(f.focus(), t[1]);
    EXPECT_TRUE(f.shown());
}

TEST(Focus, TheRingIsAnOutlineOnTheFocusedButtonOnly) {
    FocusApp f(Screen::Game, GameId::Sudoku);
    Entity a = f.button(50, 50), b = f.button(150, 50);
    f.world().insert(b, Outline{1, 0, Color{1, 0, 0, 1}}); // someone else's outline
    f.h.tap(KeyCode::Tab);
    ASSERT_EQ(f.focus(), a);
    const Outline* ring = f.world().get<Outline>(a);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(*ring, (Outline{3, 3, Color::srgb8(245, 197, 66)}));
    EXPECT_FALSE(f.world().has<Outline>(b));
    f.h.tap(KeyCode::KeyA); // hides the ring
    EXPECT_FALSE(f.world().has<Outline>(a));
    f.h.tap(KeyCode::Tab); // shows it again on the same button
    EXPECT_TRUE(f.world().has<Outline>(a));
}

TEST(Focus, AHiddenOrRemovedButtonLosesTheFocus) {
    FocusApp f(Screen::Game, GameId::Sudoku);
    Entity a = f.button(50, 50);
    Entity b = f.button(150, 50);
    f.h.tap(KeyCode::Tab);
    ASSERT_EQ(f.focus(), a);
    f.show = {{a, false}};
    f.h.frames(2);
    EXPECT_EQ(f.focus(), std::nullopt);
    EXPECT_FALSE(f.shown());
    EXPECT_FALSE(f.world().has<Outline>(a));
    f.h.tap(KeyCode::Tab);
    ASSERT_EQ(f.focus(), b);
    f.world().despawn(b);
    f.h.frame();
    EXPECT_EQ(f.focus(), std::nullopt);
}

TEST(Focus, EscLeavesTheComingSoonScreenOnly) {
    {
        FocusApp f(Screen::Game, GameId::Divozarar);
        f.h.tap(KeyCode::Escape);
        EXPECT_EQ(f.world().resource<State<Screen>>().current, Screen::Picker);
    }
    for (GameId g :
         {GameId::Dezerodov, GameId::RavivaZuzav, GameId::Sudoku, GameId::RiriRuvizor, GameId::RoduzeDizuz}) {
        FocusApp f(Screen::Game, g);
        f.h.tap(KeyCode::Escape);
        EXPECT_EQ(f.world().resource<State<Screen>>().current, Screen::Game) << game_id_name(g);
    }
}

} // namespace
