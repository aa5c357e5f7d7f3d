// The Vavuzizov game screen: the feature module, the level in play with the screen's state, the queue of
// player actions, the saving of progress and unfinished levels, and the systems that build, drive and
// draw the play screen and the level map (map.cpp). The rules are core/vavuzizov.
// Times are the frame clock's elapsed seconds as f32 ("now"); lengths are logical pixels.
#pragma once

#include "app/keep/keep.hpp"
#include "app/shell/focus.hpp"
#include "app/shell/screens.hpp"
#include "app/ui/ui.hpp"
#include "core/save/save.hpp"
#include "core/vavuzizov/level.hpp"
#include "core/vavuzizov/progress.hpp"
#include "core/vavuzizov/puzzle.hpp"
#include "core/vavuzizov/saved.hpp"
#include "engine/app/app.hpp"
#include "engine/ui/ui.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace games::vavuzizov {

namespace rules = core::vavuzizov;
using core::save::Slot;
using rules::Cell;
using rules::Path;
using rules::Progress;
using rules::Puzzle;
using rules::Saved;

// ---------------------------------------------------------------------------------------------------
// The level map: every built-in level as a numbered tile in groups of 20, the current level and the
// finished ones playable, the rest locked. It replaces the play screen while the map is open; the
// builder is in map.cpp, called from the screen builder.

namespace map {
// Component: the level index of a tile.
struct MapTile {
    std::size_t level = 0;
};
// Component: marks the scrolling list of groups.
struct MapScroll {};
// Resource: how far the pointer has travelled over the map since the last press there.
struct MapTouch {
    float moved = 0.0f;
};

// The tile side for a logical window width: five tiles fill a row, 40 to 72 pixels.
inline float tile_size(float width) {
    float t = (width - 80.0f) / 5.0f;
    if (!(t >= 40.0f)) t = 40.0f; // also a NaN width
    if (t > 72.0f) t = 72.0f;
    return std::floor(t);
}

// Keeps the focused tile in view while the keyboard moves the focus ring over the map.
void follow_focus(engine::World& w);

} // namespace map

// Log target of every line of this game.
inline constexpr std::string_view SLUG = "vavuzizov";
inline constexpr std::string_view LOG_TARGET = "tolvane_games::vavuzizov";
// Names of the two files in the data folder.
inline constexpr const char* PROGRESS_FILE = "vavuzizov.json";
inline constexpr const char* KEEP_FILE = "vavuzizov-level.json";
inline constexpr const char* KEEP_LABEL = "vavuzizov";

// ---------------------------------------------------------------------------------------------------
// Palette (sRGB)

inline constexpr engine::Color WHEEL_FACE = engine::Color::srgb8(26, 31, 58);
// Status texts of the word pill.
inline constexpr engine::Color MSG_GREEN = engine::Color::srgb8(125, 224, 159);
inline constexpr engine::Color MSG_RED = engine::Color::srgb8(255, 138, 138);

// ---------------------------------------------------------------------------------------------------
// Actions

// One queued player action, carried out by apply_intents in the order queued.
struct Act {
    enum class Kind : std::uint8_t {
        Shuffle = 0,
        Hint = 1,
        NextLevel = 2,
        OpenMap = 3,
        CloseMap = 4,
        PlayLevel = 5
    };
    Kind kind = Kind::Shuffle;
    std::size_t level = 0; // PlayLevel only: the level index

    static Act shuffle() { return {Kind::Shuffle, 0}; }
    static Act hint() { return {Kind::Hint, 0}; }
    static Act next_level() { return {Kind::NextLevel, 0}; }
    static Act open_map() { return {Kind::OpenMap, 0}; }
    static Act close_map() { return {Kind::CloseMap, 0}; }
    static Act play_level(std::size_t index) { return {Kind::PlayLevel, index}; }
    friend bool operator==(const Act&, const Act&) = default;
};

// Resource: the actions waiting for this frame's apply_intents.
struct Intents {
    std::vector<Act> list;
};

// Resource: the sizes of the play screen last built (the crossword cell and the wheel diameter).
struct Current {
    float cell = 56.0f;
    float wheel = 280.0f;
    friend bool operator==(const Current&, const Current&) = default;
};

using map::MapTouch;

// Resource: every player's level progress as read from "vavuzizov.json".
struct Saves {
    rules::Store store;
};

// Resource: the keep store of unfinished levels ("vavuzizov-level.json").
using Keeper = keep::Keeper<Saved>;

// ---------------------------------------------------------------------------------------------------
// The level in play

// Who holds the wheel: the mouse (no touch id) or one touch.
struct Holder {
    std::optional<std::uint64_t> touch;
    engine::Vec2 last_pointer; // relative to the wheel node's top-left corner
};

struct Flash {
    Cell cell;
    float start = 0;
};

// Resource: the level in play with the screen's state. One value lives for the whole run; a level start
// replaces most of it (start_level), carrying the player, their progress, the unsaved completions, the
// bonus count, the shuffle generator and the kept record.
struct Play {
    std::optional<Slot> slot;
    std::optional<Holder> holder;
    std::vector<std::size_t> unsaved;
    Puzzle puzzle;
    std::string wheel;
    Path path;
    std::vector<Flash> flashes;
    std::optional<std::string> message;
    engine::Color message_colour = ui::LIGHT_TEXT;
    float message_at = 0;
    bool shake = false;
    float shake_at = 0;
    bool bonus_pulse = false;
    float bonus_at = 0;
    std::optional<Saved> saved;
    std::optional<float> done_at;
    std::size_t level = 0;
    Progress progress;
    std::size_t bonus_count = 0;
    std::uint64_t rng = 0x770000;
    bool again = false;
    bool map_open = false;
    bool scroll_pending = false;
    bool rebuild = false;

    explicit Play(Puzzle p) : puzzle(std::move(p)) {}
};

// ---------------------------------------------------------------------------------------------------
// Markers of the play screen

struct Root {};
struct WheelNode {};
struct LetterView {
    std::size_t index = 0;
};
struct Segment {
    std::size_t index = 0;
};
struct CellView {
    std::size_t x = 0, y = 0;
};
struct CellLetter {};
struct WordPill {};
struct Panel {};
enum class Txt : std::uint8_t {
    Level = 0,
    Words = 1,
    Bonus = 2,
    Pill = 3,
    DoneTitle = 4,
    DoneNote = 5,
    NextLabel = 6
};

// ---------------------------------------------------------------------------------------------------
// Level start, completion and saving

// A fresh Play for a level index (clamped to the last level), with no player.
Play fresh_puzzle(std::size_t index);
// Starts a level, carrying over the player, progress, unsaved list, bonus count, generator and kept
// record; resumes the kept record when it is for this level and still unfinished.
void start_level(Play& play, std::size_t index);
// Records a completion when every word is found (once per level start).
void complete_level(Play& play, float now);
// Writes each listed completion into the progress file under its lock, merging memory into the file.
void save_progress(rules::Store& store, const Slot& slot, std::vector<std::size_t> levels, std::size_t count);
// The progress file read at start-up (a damaged one copied aside and rewritten); failures are logged
// and noted, and the game starts with what could be read.
rules::Store load_progress();

// ---------------------------------------------------------------------------------------------------
// Word submission and actions

void submit_word(Play& play, float now);

// ---------------------------------------------------------------------------------------------------
// Size rules of the play screen

struct PlaySizes {
    float wheel = 0;  // W
    float cell = 0;   // Cf
    float disc = 0;   // D
    float radius = 0; // R
};
PlaySizes play_sizes(float width, float height, std::size_t grid_w, std::size_t grid_h);

// The centre of wheel letter j of n relative to the wheel node's top-left corner, for diameter m.
engine::Vec2 letter_centre(float m, std::size_t j, std::size_t n);

// ---------------------------------------------------------------------------------------------------
// Systems

void resume_level(engine::World& w);
void spawn_screen(engine::World& w);
void drop_arrow_focus(engine::World& w);
void rebuild_screen(engine::World& w);
void wheel_pointer(engine::World& w);
void keyboard_typing(engine::World& w);
void apply_intents(engine::World& w);
void sync_progress(engine::World& w);
void autosave(engine::World& w);
void scroll_map(engine::World& w);
void expire_effects(engine::World& w);
void draw_grid(engine::World& w);
void draw_wheel(engine::World& w);
void update_hud(engine::World& w);
void pace_redraw(engine::World& w);

// Builds the play screen or the level map for the logical window size.
void build_screen(engine::World& w, float width, float height);
// The level map branch of build_screen (map.cpp).
void build_map(engine::World& w, float width);
// The hidden level-complete panel over the play screen's root (panels.cpp).
void build_done_panel(engine::Commands& c, const shell::Fonts& fonts, engine::Handle<engine::Font> icons,
                      engine::Entity root);

// Observer helpers: append an action to Intents on a click and on key activation alike.
void button_act(engine::EntityCommands& button, Act act);

// The feature module.
struct VavuzizovPlugin {
    void build(engine::App& app);
};

} // namespace games::vavuzizov

// Instantiated once, in saving.cpp, the only file that sees how a keeper reads and writes.
extern template class keep::Keeper<games::vavuzizov::Saved>;
