// The catalogue and game registry, the screen-change log, and frame pacing:
// the update modes per screen and the redraw requests of a settling screen.
#include "app/shell/focus.hpp"
#include "app/shell/pacing.hpp"
#include "app/shell/screens.hpp"
#include "app/ui/ui.hpp"
#include "engine/log.hpp"
#include "engine/ui/ui.hpp"
#include "picture.hpp"
#include "support.hpp"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace shell;
using namespace std::chrono_literals;
using testing_support::Shell;
using testing_support::TempHome;
namespace fs = std::filesystem;

namespace {

// The table order is the expected order. Each index is checked against the enum value, the
// catalogue row and the lookup by id, so a game inserted in the middle fails every row after it.
// Name and title are separate texts: RiriRuvizor is shown as "Vavuzizov".
TEST(Catalogue, SixRowsInGameIdOrder) {
    struct Row {
        GameId game;
        const char* name;
        const char* title;
        const char* tagline;
        const char* poster;
    } rows[] = {
        {GameId::Dezerodov, "Dezerodov", "Dezerodov", "Fit the blocks, clear the lines",
         "posters/dezerodov.jpg"},
        {GameId::RavivaZuzav, "RavivaZuzav", "Raviva Zuzav", "Stack the falling blocks",
         "posters/ravivazuzav.jpg"},
        {GameId::Divozarar, "Divozarar", "Divozarar", "Paint an army, win the field",
         "posters/dadorerar.jpg"},
        {GameId::Sudoku, "Sudoku", "Sudoku", "Fill the grid, 1 to 9", "posters/sudoku.jpg"},
        {GameId::RiriRuvizor, "RiriRuvizor", "Vavuzizov", "Spin the letters, spell the words",
         "posters/vavuzizov.jpg"},
        {GameId::RoduzeDizuz, "RoduzeDizuz", "Roduze Dizuz", "Roll the hills, fly past sunset",
         "posters/roduzedizuz.jpg"},
    };
    // Stops the test before the loop can index past the end of a shorter catalogue.
    ASSERT_EQ(CATALOGUE.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(static_cast<std::size_t>(r.game), i);
        EXPECT_EQ(CATALOGUE[i].game, r.game);
        EXPECT_EQ(catalogue_row(r.game).title, r.title);
        EXPECT_EQ(CATALOGUE[i].tagline, r.tagline);
        EXPECT_EQ(CATALOGUE[i].poster, std::optional<std::string_view>(r.poster));
        EXPECT_EQ(game_id_name(r.game), r.name);
    }
    EXPECT_EQ(screen_name(Screen::Picker), "Picker");
    EXPECT_EQ(screen_name(Screen::Game), "Game");
    EXPECT_EQ(screen_name(Screen::SignIn), "SignIn");
}

TEST(Catalogue, MarkPlayableIsASetAndDecidesTheComingSoonScreen) {
    engine::App app;
    app.insert_resource(OpenGame{});
    mark_playable(app, GameId::Sudoku); // creates the set when absent
    mark_playable(app, GameId::Sudoku);
    mark_playable(app, GameId::Dezerodov);
    // Two calls for Sudoku leave one entry, and the later call for Dezerodov adds to the set
    // instead of replacing it.
    EXPECT_EQ(app.world().resource<Playable>().games, (std::set<GameId>{GameId::Dezerodov, GameId::Sudoku}));
    for (const GameInfo& row : CATALOGUE) {
        // The answer depends on both the open game and the playable set. With the set fixed,
        // walking the catalogue gives false for Dezerodov and Sudoku and true for the other four.
        app.world().resource_mut<OpenGame>().game = row.game;
        bool has_module = row.game == GameId::Dezerodov || row.game == GameId::Sudoku;
        EXPECT_EQ(open_game_unplayable(app.world()), !has_module) << row.title;
    }
}

std::mutex lines_mutex;
std::vector<std::string> lines;
// Keeps only the lines logged under "shell", and copies the text because the view need not outlive
// the call.
void capture(engine::log::Level, std::string_view target, std::string_view text) {
    std::lock_guard lock(lines_mutex);
    if (target == "shell") lines.push_back(std::string(text));
}

TEST(ScreenChange, EachChangeRestartsTheSettleCountAndIsLogged) {
    Shell s;
    engine::World& w = s.world();
    engine::log::set_sink(capture);
    // Enough frames for the count started by entering the picker to run out. The first of them
    // also logs the change from None.
    s.h.frames(40);
    EXPECT_EQ(w.resource<SettleFrames>().frames, 0u);
    // The game is chosen before the frame that applies the state change, because the log line
    // names the game open at that moment. Going back to the picker leaves the choice alone, so
    // that line still says Sudoku.
    w.resource_mut<OpenGame>().game = GameId::Sudoku;
    engine::set_next_state(w, Screen::Game);
    s.h.frame();
    // The frame that makes the change leaves the count full; counting down begins with the frame
    // after it.
    EXPECT_EQ(w.resource<SettleFrames>().frames, SETTLE_FRAMES);
    engine::set_next_state(w, Screen::Picker);
    s.h.frame();
    w.resource_mut<OpenGame>().game = GameId::RiriRuvizor;
    engine::set_next_state(w, Screen::Game);
    s.h.frame();
    engine::log::set_sink(nullptr);
    // The shell's other lines (the picker complete once its posters are
    // loaded, whenever that is) are not screen changes.
    std::erase_if(lines, [](const std::string& line) { return !line.starts_with("screen: "); });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "screen: None -> Some(Picker) (game Dezerodov)",
                         "screen: Some(Picker) -> Some(Game) (game Sudoku)",
                         "screen: Some(Game) -> Some(Picker) (game Sudoku)",
                         "screen: Some(Picker) -> Some(Game) (game RiriRuvizor)",
                     }));
}

// Steady frames need three things at once: the game screen, a playable game and a game listed as
// steady. Each case after the first lacks at least one of them.
TEST(FramePacing, TableOfScreensAndGames) {
    Playable playable{{GameId::Dezerodov, GameId::RavivaZuzav, GameId::Sudoku}};
    SteadyFrames steady{{GameId::RavivaZuzav, GameId::Divozarar}};
    struct Case {
        Screen screen;
        GameId open;
        bool steady;
    } cases[] = {
        {Screen::Game, GameId::RavivaZuzav, true},
        {Screen::Picker, GameId::RavivaZuzav, false},
        {Screen::SignIn, GameId::RavivaZuzav, false},
        {Screen::Game, GameId::Sudoku, false},      // playable but not steady
        {Screen::Game, GameId::Divozarar, false},   // steady but no module: coming soon
        {Screen::Game, GameId::RoduzeDizuz, false}, // neither
    };
    for (const Case& c : cases) {
        engine::UpdateModes m = pacing_for(c.screen, c.open, playable, steady);
        // One sixtieth of a second is 16,666,666.67 ns, rounded up here to 16'666'667. The waits
        // are written as numbers, not as the shell's constants, so that changing a constant shows
        // up in this test.
        EXPECT_EQ(m.focused.wait, c.steady ? 16'666'667ns : std::chrono::nanoseconds(5s));
        EXPECT_EQ(m.unfocused.wait, c.steady ? 16'666'667ns : std::chrono::nanoseconds(60s));
        for (const engine::UpdateMode& mode : {m.focused, m.unfocused}) {
            EXPECT_FALSE(mode.continuous);
            EXPECT_FALSE(mode.react_to_device);
            EXPECT_TRUE(mode.react_to_user);
            EXPECT_TRUE(mode.react_to_window);
        }
    }
}

TEST(FramePacing, EnteringAScreenSetsItsModes) {
    Shell s;
    engine::World& w = s.world();
    // Stand-ins for the Raviva Zuzav module's registrations.
    mark_playable(s.app, GameId::RavivaZuzav);
    // The start-up test finds Raviva Zuzav in this set already; inserting it again changes
    // nothing. Divozarar is added here but never marked playable, which the coming-soon step below
    // relies on.
    w.resource_mut<SteadyFrames>().games.insert(GameId::RavivaZuzav);
    w.resource_mut<SteadyFrames>().games.insert(GameId::Divozarar);
    s.h.frame();
    // Empty sets are enough for the expected value, since the picker idles whatever games are
    // registered. The first frame must already have replaced the start-up modes.
    EXPECT_EQ(w.resource<engine::UpdateModes>(), pacing_for(Screen::Picker, GameId::Dezerodov, {}, {}));
    w.resource_mut<OpenGame>().game = GameId::RavivaZuzav;
    engine::set_next_state(w, Screen::Game);
    s.h.frame();
    // A steady game keeps the same short wait with and without focus, unlike idle screens, which
    // wait longer in the background.
    EXPECT_EQ(w.resource<engine::UpdateModes>().focused.wait, STEADY_WAIT);
    EXPECT_EQ(w.resource<engine::UpdateModes>().unfocused.wait, STEADY_WAIT);
    engine::set_next_state(w, Screen::Picker);
    s.h.frame();
    EXPECT_EQ(w.resource<engine::UpdateModes>().focused.wait, IDLE_FOCUSED_WAIT);
    EXPECT_EQ(w.resource<engine::UpdateModes>().unfocused.wait, IDLE_UNFOCUSED_WAIT);
    w.resource_mut<OpenGame>().game = GameId::Divozarar; // steady listed, but coming soon
    engine::set_next_state(w, Screen::Game);
    s.h.frame();
    EXPECT_EQ(w.resource<engine::UpdateModes>().focused.wait, IDLE_FOCUSED_WAIT);
    engine::set_next_state(w, Screen::SignIn);
    s.h.frame();
    EXPECT_EQ(w.resource<engine::UpdateModes>().unfocused.wait, IDLE_UNFOCUSED_WAIT);
}

TEST(Settle, CountsDownOncePerFrameThenLeavesTheResourceAlone) {
    Shell s;
    engine::World& w = s.world();
    // This frame enters the picker and fills the count. Loading is then finished, so that the
    // redraw requests in the loop can come only from the count and not from a pending asset.
    s.h.frame();
    s.h.finish_loading();
    // `left` is the count before the frame. In the last round it is 1: the frame brings the count
    // to 0 and still asks for a redraw, so the requests end one frame later.
    for (std::uint32_t left = SETTLE_FRAMES; left > 0; --left) {
        s.h.frame();
        EXPECT_TRUE(s.h.redraw_requested());
        EXPECT_EQ(w.resource<SettleFrames>().frames, left - 1);
    }
    // All loaded and the count at 0: no request, and the count is not touched.
    engine::SystemState probe;
    s.h.frame();
    EXPECT_FALSE(s.h.redraw_requested());
    // The empty run sets the point from which the probe looks for changes. Without it, the
    // countdown above could be reported as a change, though the next frame wrote nothing.
    w.run_as(probe, engine::ErrorKind::System, [](engine::World&) {});
    s.h.frame();
    // Starts as true so that the test fails if the callback never runs.
    bool touched = true;
    w.run_as(probe, engine::ErrorKind::System,
             [&](engine::World& ww) { touched = ww.resource_changed<SettleFrames>(); });
    EXPECT_FALSE(touched);
    EXPECT_FALSE(s.h.redraw_requested());
}

// An asset folder whose regular font is a pipe: its load stays Loading until
// the test writes the font into it. No posters: their loads fail.
struct SlowAssets {
    // Declared first because `root` and `pipe` are built from it in order. It is also destroyed
    // last, after the destructor has used the pipe.
    TempHome home;
    fs::path root = home.path() / "assets";
    fs::path pipe = root / "fonts/Outfit-Regular.ttf";
    bool released = false;
    SlowAssets() {
        fs::create_directories(root / "fonts");
        fs::copy_file(fs::path(testing_support::staged_assets()) / "fonts/Outfit-Bold.ttf",
                      root / "fonts/Outfit-Bold.ttf");
        // Opening a pipe for reading blocks until a writer opens it, which holds the font's load
        // without any timing in the test. The bold font is an ordinary copy, so it loads as usual.
        mkfifo(pipe.c_str(), 0600);
    }
    // Works once: the flag is set before anything else, so the destructor's call after an explicit
    // one returns at once. A second open for writing could block for want of a reader.
    void release() {
        if (released) return;
        released = true;
        std::ifstream font(fs::path(testing_support::staged_assets()) / "fonts/Outfit-Regular.ttf",
                           std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(font)), std::istreambuf_iterator<char>());
        int fd = open(pipe.c_str(), O_WRONLY);
        if (fd >= 0) {
            // A pipe may take only part of the data in one write, so each round continues from
            // `done`. An error or a write of nothing ends the loop.
            for (std::size_t done = 0; done < bytes.size();) {
                ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0) break;
                done += std::size_t(n);
            }
            // Closing the only writer gives the reader its end of file, which completes the font's
            // load.
            close(fd);
        }
    }
    ~SlowAssets() { release(); }
};

TEST(Settle, ALoadingFontKeepsFramesComingAndAMissingPosterDoesNot) {
    SlowAssets slow;
    {
        Shell s(430, 880, slow.root.string());
        engine::World& w = s.world();
        // One frame enters the picker and SETTLE_FRAMES more bring the count to 0. Requests after
        // this point must come from the font that is still loading.
        s.h.frames(SETTLE_FRAMES + 1);
        EXPECT_EQ(w.resource<SettleFrames>().frames, 0u);
        for (int i = 0; i < 5; ++i) {
            s.h.frame();
            EXPECT_TRUE(s.h.redraw_requested()) << "frame " << i;
            EXPECT_EQ(w.resource<SettleFrames>().frames, 0u);
        }
        // The font has to be written before waiting for the loads, because the regular font cannot
        // finish while its pipe has no writer.
        slow.release();
        s.h.finish_loading();
        const auto& assets = w.resource<engine::AssetServer>();
        EXPECT_EQ(assets.load_state(w.resource<Fonts>().regular), engine::LoadState::Loaded);
        s.h.frame();
        EXPECT_FALSE(s.h.redraw_requested()); // the posters failed: nothing is loading
        s.h.frame();
        EXPECT_FALSE(s.h.redraw_requested());
    }
}

// The mark start-up is timed to: the first frame that draws the picker whole.
// Its posters are asked for when the app is built, so when they are loaded by
// the first frame, the first frame shows them; a poster that never loads
// means no frame is whole.
TEST(Settle, TheFirstFrameDrawingThePickerWholeIsLoggedOnce) {
    // Returns the completion lines and empties the whole list, so each call sees only what was
    // logged since the one before. The first call below just discards lines left by earlier tests.
    auto marks = [] {
        std::lock_guard lock(lines_mutex);
        std::vector<std::string> out;
        for (const auto& line : lines)
            if (line.starts_with("picker complete")) out.push_back(line);
        lines.clear();
        return out;
    };
    {
        Shell s;
        s.h.finish_loading();
        marks();
        engine::log::set_sink(capture);
        s.h.frame();
        std::string png = (s.home.path() / "first.png").string(),
                    later_png = (s.home.path() / "later.png").string();
        ASSERT_TRUE(s.h.save_png(png));
        // Three more whole frames run while the sink still listens, so a repeated mark would
        // appear as a second line in the list.
        s.h.frames(3);
        engine::log::set_sink(nullptr);
        ASSERT_TRUE(s.h.save_png(later_png));
        EXPECT_EQ(marks(), std::vector<std::string>{"picker complete with 6 posters in frame 1"});
        // Each poster's box in the first frame is as it is later, and is a
        // picture: much of it is neither the window's ground nor a panel.
        testing_support::Picture first(png), later(later_png);
        ASSERT_TRUE(first.ok() && later.ok());
        engine::World& w = s.world();
        auto posters = w.query<engine::ImageNode>().entities();
        ASSERT_EQ(posters.size(), 6u);
        for (engine::Entity e : posters) {
            auto box = engine::node_rect(w, e);
            ASSERT_TRUE(box);
            int differ = 0, coloured = 0, all = 0;
            // Samples the centre of each pixel, hence the half added to both starts. Each
            // comparison adds 0 or 1 to its counter.
            for (float y = box->y + 0.5f; y < box->y + box->height; y += 1)
                for (float x = box->x + 0.5f; x < box->x + box->width; x += 1) {
                    SDL_Color a = first.at(x, y), b = later.at(x, y);
                    differ += a.r != b.r || a.g != b.g || a.b != b.b;
                    // A pixel counts as coloured only when it is far from both the clear colour
                    // and the panel colour, with 40 as the tolerance.
                    coloured += !first.near(x, y, w.resource<engine::ClearColor>().color, 40) &&
                                !first.near(x, y, ui::PANEL, 40);
                    ++all;
                }
            EXPECT_EQ(differ, 0) << box->x << "," << box->y;
            // More than a tenth must be coloured: of 1000 samples, at least 101. A box without
            // area gives 0 > 0 and fails too.
            EXPECT_GT(coloured, all / 10) << box->x << "," << box->y;
        }
    }
    {
        SlowAssets no_posters;
        Shell s(430, 880, no_posters.root.string());
        // The shell exists by now, so its load can read the pipe. With both fonts supplied, the
        // missing posters are all that keeps the picker from being whole.
        no_posters.release();
        engine::log::set_sink(capture);
        s.h.finish_loading();
        s.h.frames(3);
        engine::log::set_sink(nullptr);
        EXPECT_TRUE(marks().empty());
    }
}

TEST(Settle, AnAutoFocusButtonShowingAsksForOneFrame) {
    // A bare app with only the two systems added below, so no settle count or loading asset of the
    // full shell can ask for a redraw.
    engine::App app;
    engine::Headless h(app, 430, 880);
    engine::World& w = app.world();
    engine::Entity first = w.spawn(Focusable{}, AutoFocus{}, engine::InheritedVisibility{false});
    engine::Entity second = w.spawn(Focusable{}, AutoFocus{}, engine::InheritedVisibility{false});
    // Stands in for the UI pass, which writes visibility during the frame.
    std::vector<std::pair<engine::Entity, bool>> show;
    // Runs in PostUpdate, ahead of the system under test in Last, so that system sees the new
    // visibility in the same frame. The list is cleared after use, which makes each change happen
    // once.
    app.add_systems(engine::PostUpdate, engine::System("visibility", [&show](engine::World& ww) {
                        for (auto [e, v] : show)
                            ww.set_if_neq(e, engine::InheritedVisibility{v});
                        show.clear();
                    }));
    app.add_systems(engine::Last, TG_SYSTEM(wake_for_auto_focus));
    h.frame();
    h.frame();
    EXPECT_FALSE(h.redraw_requested());
    // Both show in the same frame: one request, at the end of that frame.
    show = {{first, true}, {second, true}};
    // The cursor remembers how far it has read, so each later read returns only the requests made
    // since the previous one.
    engine::MessageCursor<engine::RequestRedraw> cursor;
    h.frame();
    EXPECT_EQ(cursor.read(w).size(), 1u);
    h.frame();
    EXPECT_TRUE(cursor.read(w).empty());
    // Hiding asks for nothing.
    show = {{first, false}};
    h.frame();
    EXPECT_TRUE(cursor.read(w).empty());
}

} // namespace
