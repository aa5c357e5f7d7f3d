// The Sudoku game module: the screen half of the number puzzle. It keeps one puzzle in `Play`, turns
// keys and pointer presses into `Intent`s, carries them out on the rules game (core/sudoku), scores a
// solve against the level's par time, records bests in "sudoku.json" and keeps each player's
// unfinished puzzle in "sudoku-game.json".
// Times are the real clock's elapsed seconds (f64, "now"); sizes are logical pixels; a cell index is
// row * 9 + column, rows from the top.
#pragma once

#include "app/keep/keep.hpp"
#include "core/save/save.hpp"
#include "core/sudoku/best.hpp"
#include "core/sudoku/game.hpp"
#include "core/sudoku/saved.hpp"
#include "engine/app/app.hpp"
#include "engine/ui/ui.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace games::sudoku {

namespace rules = core::sudoku;
using core::save::Slot;
using rules::Difficulty;
using rules::best::LevelBest;

inline constexpr std::string_view SLUG = "sudoku";
inline constexpr const char* LOG_TARGET = "tolvane_games::sudoku";
inline constexpr const char* KEEP_FILE = "sudoku-game.json";
inline constexpr const char* KEEP_LABEL = "sudoku";
inline constexpr const char* BESTS_FILE = "sudoku.json";

using Keeper = keep::Keeper<rules::Saved>;

// ------------------------------------------------------------ module

struct SudokuPlugin {
    void build(engine::App& app);
};

// ------------------------------------------------------------ intents and scoring

// One queued player action, applied by apply_intents in the order queued.
struct Intent {
    enum class Kind : std::uint8_t {
        Select = 0, // cell
        Move = 1,   // rows, cols
        Digit = 2,  // digit
        Erase = 3,
        Undo = 4,
        Notes = 5,
        Hint = 6,
        OpenPicker = 7,
        New = 8, // level
        ClosePicker = 9,
        PlayAgain = 10,
        NewDifficulty = 11,
        Leave = 12,
    };
    Kind kind = Kind::Select;
    std::uint8_t cell = 0;
    std::int32_t rows = 0, cols = 0;
    std::uint8_t digit = 0;
    Difficulty level = Difficulty::Easy;

    static Intent of(Kind k) { return Intent{k}; }
    static Intent select(std::uint8_t cell) { return Intent{Kind::Select, cell}; }
    static Intent move(std::int32_t rows, std::int32_t cols) { return Intent{Kind::Move, 0, rows, cols}; }
    static Intent digit_of(std::uint8_t d) { return Intent{Kind::Digit, 0, 0, 0, d}; }
    static Intent new_puzzle(Difficulty d) { return Intent{Kind::New, 0, 0, 0, 0, d}; }
    friend bool operator==(const Intent&, const Intent&) = default;
};

// Resource: the intents waiting for this frame's apply_intents.
struct Intents {
    std::vector<Intent> list;
};

// The points of one solve, and how they were made.
struct Points {
    std::uint32_t solve = 0;        // the level's base points
    std::uint32_t speed = 0;        // bonus for beating the par time
    std::uint32_t no_hints = 0;     // bonus for a solve without hints
    std::uint32_t hints_off = 0;    // deduction per hint
    std::uint32_t mistakes_off = 0; // deduction per mistake
    std::uint32_t total = 0;        // never below a tenth of the base
    bool floored = false;           // the total was raised to that floor
    std::string debug() const;
    friend bool operator==(const Points&, const Points&) = default;
};

// A solve against the player's best for its level.
struct Solve {
    LevelBest before; // the best just before the solve
    bool new_points = false;
    bool new_time = false;
    std::string debug() const;
    friend bool operator==(const Solve&, const Solve&) = default;
};

// The base points and par seconds of a level.
std::uint32_t base_points(Difficulty d);
double par_secs(Difficulty d);
// The points of a solve in `secs` whole seconds with `hints` hints and `mistakes` mistakes.
Points score(Difficulty d, std::uint64_t secs, std::uint32_t hints, std::uint32_t mistakes);

// ------------------------------------------------------------ play state

// The overlay over the board.
enum class Panel : std::uint8_t { Picker = 0, PickerOverGame = 1, Hidden = 2, Solved = 3 };

struct SolveResult {
    Solve solve;
    std::uint64_t secs = 0;
    Points points;
    Difficulty level = Difficulty::Easy;
    // The best-results file took this solve; "New best!" is only claimed then.
    bool saved = false;
};

struct PendingBest {
    std::uint32_t points = 0;
    Difficulty level = Difficulty::Easy;
    std::uint64_t secs = 0;
};

// Resource: the puzzle on the board with the screen's state. `game` always belongs to `owner`;
// the clock runs exactly while `running_since` is set.
struct Play {
    std::optional<std::uint8_t> selected;
    std::optional<double> running_since;
    double elapsed = 0;
    Slot player = Slot::guest();
    std::array<LevelBest, 4> bests{};
    std::optional<SolveResult> result;
    std::optional<Slot> owner;
    std::optional<rules::Game> game;
    std::optional<PendingBest> pending_best;
    bool notes_mode = false;
    bool suspended = false;
    bool occluded = false;
    Panel panel = Panel::Picker;
    Difficulty level = Difficulty::Easy;

    // Play seconds up to `now`, the running span included.
    double seconds_at(double now) const;
};

// Resource: every player's best results as read from "sudoku.json".
struct Saves {
    rules::best::Store store;
};

// "7:05", "1:02:09": the clock text of whole seconds (negative and NaN count as 0).
std::string clock_text(double secs);
// "No mistakes", "1 mistake", "3 mistakes".
std::string count_text(std::uint64_t n, std::string_view word);
// The cell size of the board for a logical window size: 20 to 64.
float cell_size(float width, float height);
// The real clock's elapsed seconds.
double now_of(const engine::World& w);
// The four bests of a player in the store (empty ones when it holds none).
std::array<LevelBest, 4> bests_of(const rules::best::Store& store, const Slot& slot);

// ------------------------------------------------------------ screen components

struct Root {};
struct Body {};
struct CellBg {
    std::size_t cell = 0;
};
struct CellValue {
    std::size_t cell = 0;
};
struct CellNote {
    std::size_t cell = 0;
    std::uint8_t digit = 0;
};
struct PadKey {
    std::uint8_t digit = 0;
};
struct PadDigit {
    std::uint8_t digit = 0;
};
struct PadLeft {
    std::uint8_t digit = 0;
};
// Tool kinds: 0 Undo, 1 Erase, 2 Notes, 3 Hint.
struct Tool {
    std::uint8_t kind = 0;
};
struct ToolPart {
    std::uint8_t kind = 0;
};
// Status texts: 0 level name, 1 mistakes, 2 timer, 3 and above the notes state.
struct Txt {
    std::uint8_t kind = 0;
};
// The overlay panel and the panel kind it was built for (never Hidden).
struct PanelNode {
    Panel kind = Panel::Picker;
};

// ------------------------------------------------------------ palette (sRGB) of the board

inline constexpr engine::Color ENTERED = engine::Color::srgb8(124, 200, 255);
inline constexpr engine::Color CELL_PLAIN = engine::Color::srgb8(26, 31, 54);
inline constexpr engine::Color CELL_PEER = engine::Color::srgb8(36, 43, 75);
inline constexpr engine::Color CELL_SAME = engine::Color::srgb8(47, 63, 120);
inline constexpr engine::Color CELL_SELECTED = engine::Color::srgb8(106, 90, 52);
inline constexpr engine::Color CELL_WRONG = engine::Color::srgb8(74, 31, 46);
inline constexpr engine::Color BOX_LINES = engine::Color::srgb8(42, 48, 82);
inline constexpr engine::Color FRAME = engine::Color::srgb8(86, 96, 154);
inline constexpr engine::Color NOTES_ON = engine::Color::srgb8(58, 52, 42);

// ------------------------------------------------------------ systems

// plugin.cpp: game flow
void resume_game(engine::World& w);
void enter_game(engine::World& w);
void leave_game(engine::World& w);
void track_focus(engine::World& w);
void apply_intents(engine::World& w);
void save_best(engine::World& w);
void run_clock(engine::World& w);
void pace_redraw(engine::World& w);
// A fresh puzzle of a level into `play` (logs its seed and making time).
void new_puzzle(Play& play, Difficulty d);
// The solve check after an intent: scores and shows a solved puzzle.
void check_solved(Play& play, double now);

// input.cpp
void keyboard_intents(engine::World& w);
// Appends an intent to the queue (observers of the screen and the panels).
void push_intent(engine::World& w, Intent intent);

// saving.cpp
// Opens "sudoku.json" at the build step and logs what it met.
rules::best::Store open_bests();
// The record the keeper is handed for `play` with `secs` seconds: none without a puzzle or once solved.
std::optional<rules::Saved> record_of(const Play& play, double secs);
// Autosave's hold-back: a record that differs from the last one only in fewer than 10 s may wait.
bool may_wait(const rules::Saved& last, const rules::Saved& staged);
// The player's kept puzzle, or nothing; a kept record that does not restore is copied aside first.
std::optional<std::pair<rules::Game, double>> kept_puzzle(Keeper& keeper, const Slot& slot);
void autosave(engine::World& w);

// screen.cpp
void spawn_screen(engine::World& w);
void rebuild_screen(engine::World& w);
// Builds the whole screen for a cell size.
void build_screen(engine::World& w, float cell);

// draw.cpp
void draw_board(engine::World& w);
void draw_pad(engine::World& w);
void update_hud(engine::World& w);

// panels.cpp
void sync_panel(engine::World& w);

} // namespace games::sudoku

// Instantiated once, in saving.cpp, the only file that sees how a keeper reads and writes.
extern template class keep::Keeper<games::sudoku::rules::Saved>;
