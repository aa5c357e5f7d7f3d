// Input gathering: at the start of each frame (First schedule) the raw
// events queued since the previous frame become the key, mouse and touch
// state, the keyboard and wheel messages, and the window's cursor.
#pragma once

#include "engine/app/app.hpp"
#include "engine/input/input.hpp"

namespace engine {

struct InputPlugin {
    void build(App& app);
};

// The gathering system itself (registered by InputPlugin).
void gather_input(World& w);

// Queues a raw event for the next frame (the window loop and tests use it).
void inject(World& w, InputEvent event);

} // namespace engine
