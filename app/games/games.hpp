// The games module: adds the game modules in a fixed order. Each module's
// build step first marks its game playable (shell::mark_playable); a game
// without a module shows the coming-soon screen.
#pragma once

#include "engine/app/app.hpp"

namespace games {

struct GamesPlugin {
    void build(engine::App& app);
};

} // namespace games
