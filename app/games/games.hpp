// The games module: adds the game modules in a fixed order. Each module's
// build step first marks its game playable (shell::mark_playable); a game
// without a module shows the coming-soon screen.
//
// Every game module has the same shape, so a fix found in one is found in all.
// Files of app/games/<slug>/:
//   <slug>.hpp   resources, components, intents and the names of its systems
//   plugin.cpp   the build step, schedules, resume / enter / leave
//   screen.cpp   building the nodes (spawn_screen and what it calls)
//   draw.cpp     per-frame updates of nodes and meshes (compare before write)
//   input.cpp    keys and pointer to intents
//   saving.cpp   the keep store and the record
//   panels.cpp   overlays, where the game has them
// and other files only for a part no other game has (Vavuzizov's map.cpp).
// Names used for the same idea in every module (a name a game's own rules
// give wins, for example Raviva Zuzav's `Controls` queue and `start_game`):
//   SLUG         "dezerodov", ...: the game's slug (std::string_view)
//   LOG_TARGET   the target of the game's log lines (const char*)
//   KEEP_FILE    the keep document's file name; KEEP_LABEL its label in logs
//   Keeper       `using Keeper = keep::Keeper<the game's record>;`
//   Intent, Intents { std::vector<Intent> list; }, drained by apply_intents
//   <Slug>Plugin the feature module, in plugin.cpp
//   spawn_screen OnEnter(Game) system building the screen (rebuild_screen on a resize)
//   resume_game  OnEnter(Game), before spawn_screen: the player's kept game
//   leave_game   OnExit(Game): the last save
//   autosave     Update, last: Keeper::flush_unless with the game's hold-back
// Every system is guarded by shell::open_game_is(the game's GameId); who plays
// is family::current_slot(world), a finished game's score goes through
// family::hand_in_score; nodes come from the UI kit (app/ui/ui.hpp), icons
// from the one icon font its `ui::IconFont` resource holds.
#pragma once

#include "engine/app/app.hpp"

namespace games {

struct GamesPlugin {
    void build(engine::App& app);
};

} // namespace games
