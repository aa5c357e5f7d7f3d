// The keyboard focus as every screen sees it: which button has it, whether
// the ring shows, the markers buttons carry, and the event that activates
// the focused button. The desktop key handling (app/desktop) moves it.
#pragma once

#include "engine/ecs/world.hpp"

#include <optional>

namespace shell {

// Resource: the focused entity, if any, and whether its ring is drawn. The
// focus can stay while the ring is hidden; the next navigation key shows the
// ring where the focus already is. A module that sets it marks it changed
// (resource_mut), so the ring follows.
struct KeyFocus {
    std::optional<engine::Entity> entity;
    bool shown = false;
    bool operator==(const KeyFocus&) const = default;
};

// Component: the entity can take the keyboard focus. Put on buttons.
struct Focusable {
    bool operator==(const Focusable&) const = default;
};

// Component: the entity takes the focus when it becomes visible (the first
// button of a panel shown over a game). Always together with Focusable.
struct AutoFocus {
    bool operator==(const AutoFocus&) const = default;
};

// Resource marker: while present, the arrow keys move the focus on a game
// screen too. A game inserts it and removes it when its screen is left.
struct ArrowsMoveFocus {};

// Entity event triggered on the focused entity by Enter, keypad Enter or
// Space. It reaches that entity's observers only. Every button answers it
// as it answers a pointer click.
struct KeyActivate {
    engine::Entity entity;
};

} // namespace shell
