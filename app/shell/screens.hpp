// The shell's shared vocabulary: the top-level screens, the game ids and the
// catalogue of the picker, and the resources that say which game is open,
// which games exist, which want steady frames and how long a new screen settles.
#pragma once

#include "engine/app/app.hpp"
#include "engine/assets/assets.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

namespace shell {

// The top-level screen state. Each screen's entities hang under one root
// scoped to that screen, so leaving a screen removes all of it.
enum class Screen : std::uint8_t { Picker = 0, Game = 1, SignIn = 2 };

// "Picker", "Game", "SignIn": the names written in logs.
std::string_view screen_name(Screen s);

// A game of the collection, one byte. `RiriRuvizor` is the game titled
// "Vavuzizov"; logs keep the id's own name.
enum class GameId : std::uint8_t {
    Dezerodov = 0,
    RavivaZuzav = 1,
    Divozarar = 2,
    Sudoku = 3,
    RiriRuvizor = 4,
    RoduzeDizuz = 5,
};

// "Dezerodov", "RavivaZuzav", ...: the id's name as logs write it.
std::string_view game_id_name(GameId g);

// One row of the catalogue. Every row has a poster today; the picker still
// handles a row without one.
struct GameInfo {
    std::string_view title;
    std::string_view tagline;
    std::optional<std::string_view> poster;
    GameId game;
};

// The six games in GameId order, so a game's row is CATALOGUE[byte value].
inline constexpr std::array<GameInfo, 6> CATALOGUE{{
    {"Dezerodov", "Fit the blocks, clear the lines", "posters/dezerodov.jpg", GameId::Dezerodov},
    {"Raviva Zuzav", "Stack the falling blocks", "posters/ravivazuzav.jpg", GameId::RavivaZuzav},
    {"Divozarar", "Paint an army, win the field", "posters/dadorerar.jpg", GameId::Divozarar},
    {"Sudoku", "Fill the grid, 1 to 9", "posters/sudoku.jpg", GameId::Sudoku},
    {"Vavuzizov", "Spin the letters, spell the words", "posters/vavuzizov.jpg", GameId::RiriRuvizor},
    {"Roduze Dizuz", "Roll the hills, fly past sunset", "posters/roduzedizuz.jpg", GameId::RoduzeDizuz},
}};

inline const GameInfo& catalogue_row(GameId g) {
    return CATALOGUE[static_cast<std::size_t>(g)];
}

// ------------------------------------------------------------ resources

// The game chosen last in the picker. Written only by the picker's tiles.
struct OpenGame {
    GameId game = GameId::Dezerodov;
    bool operator==(const OpenGame&) const = default;
};

// The games that have a game module; filled by `mark_playable` at start-up.
struct Playable {
    std::set<GameId> games;
    bool contains(GameId g) const { return games.count(g) > 0; }
    bool operator==(const Playable&) const = default;
};

// The games whose screen is paced at a steady 60 frames a second.
struct SteadyFrames {
    std::set<GameId> games;
    bool contains(GameId g) const { return games.count(g) > 0; }
    bool operator==(const SteadyFrames&) const = default;
};

// Frames still to redraw after a screen change (set to 30 on each change).
struct SettleFrames {
    std::uint32_t frames = 0;
    bool operator==(const SettleFrames&) const = default;
};
inline constexpr std::uint32_t SETTLE_FRAMES = 30;

// The two text fonts; the handles exist at once, the fonts load in the background.
struct Fonts {
    engine::Handle<engine::Font> regular;
    engine::Handle<engine::Font> bold;
    bool operator==(const Fonts&) const = default;
};
inline constexpr const char* REGULAR_FONT = "fonts/Outfit-Regular.ttf";
inline constexpr const char* BOLD_FONT = "fonts/Outfit-Bold.ttf";

// Component of a picker tile: the game it opens.
struct PickerTile {
    GameId game = GameId::Dezerodov;
    bool operator==(const PickerTile&) const = default;
};

// ------------------------------------------------------------ behaviour

// Every game module's build step calls this first with its own id. The set
// is created when absent; a second call with the same id changes nothing.
void mark_playable(engine::App& app, GameId game);

// Run condition: the open game has no game module (the coming-soon screen).
bool open_game_unplayable(engine::World& w);

// Run condition "open_game_is_{id name}": `OpenGame` holds `game`. Every game module guards its
// systems with it.
engine::Condition open_game_is(GameId game);

// Update system: on each screen change restarts the settle count and logs
// "screen: {left} -> {entered} (game {open game})".
void note_screen_change(engine::World& w);

} // namespace shell
