// The screen and game names, the game registry and the screen-change log.
#include "app/shell/screens.hpp"

#include "engine/log.hpp"

#include <string>

namespace shell {

std::string_view screen_name(Screen s) {
    switch (s) {
    case Screen::Picker:
        return "Picker";
    case Screen::Game:
        return "Game";
    case Screen::SignIn:
        return "SignIn";
    }
    // Reached only by a value cast from outside the enumerators, such as 3.
    return "?";
}

// open_game_is builds its condition names from these strings too, so renaming one changes more
// than the log.
std::string_view game_id_name(GameId g) {
    switch (g) {
    case GameId::Dezerodov:
        return "Dezerodov";
    case GameId::RavivaZuzav:
        return "RavivaZuzav";
    case GameId::Divozarar:
        return "Divozarar";
    case GameId::Sudoku:
        return "Sudoku";
    case GameId::RiriRuvizor:
        return "RiriRuvizor";
    case GameId::RoduzeDizuz:
        return "RoduzeDizuz";
    }
    return "?";
}

void mark_playable(engine::App& app, GameId game) {
    app.world().init_resource<Playable>().games.insert(game);
}

bool open_game_unplayable(engine::World& w) {
    return !w.resource<Playable>().contains(w.resource<OpenGame>().game);
}

engine::Condition open_game_is(GameId game) {
    // The lambda holds its own copy of the id, which outlives this call. Sudoku gives
    // "open_game_is_Sudoku".
    return engine::Condition{"open_game_is_" + std::string(game_id_name(game)), [game](engine::World& w) {
                                 const OpenGame* open = w.try_resource<OpenGame>();
                                 // Without an OpenGame resource the condition is false.
                                 return open && open->game == game;
                             }};
}

namespace {
// The debug form of an optional screen: None or Some(Name).
std::string optional_screen(const std::optional<Screen>& s) {
    if (!s) return "None";
    return "Some(" + std::string(screen_name(*s)) + ")";
}
} // namespace

void note_screen_change(engine::World& w) {
    // The cursor remembers what it has read between calls, so each transition restarts the count
    // once; rereading old ones would hold it at 30 and keep redraws coming.
    auto& cursor = w.local<engine::MessageCursor<engine::StateTransition<Screen>>>();
    for (const auto* change : cursor.read(w)) {
        // Set, not added: a change with 12 frames left starts again at 30.
        w.resource_mut<SettleFrames>().frames = SETTLE_FRAMES;
        // The tile writes OpenGame before requesting the screen, so entering a game logs the new
        // one; going back to the picker logs the game just left.
        engine::log::info("shell", "screen: {} -> {} (game {})", optional_screen(change->left),
                          optional_screen(change->entered), game_id_name(w.resource<OpenGame>().game));
    }
}

} // namespace shell
