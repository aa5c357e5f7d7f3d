// The game picker (the first screen: title, who's-playing row, hint and the
// grid of six tiles), the coming-soon screen of a game without a module, and
// the 2D camera that draws every screen.
#pragma once

#include "app/shell/screens.hpp"
#include "engine/ecs/world.hpp"

#include <cstdint>

namespace shell {

// Component of the picker's grid node: the number of columns last applied.
struct PickerGrid {
    std::uint16_t columns = 2;
    bool operator==(const PickerGrid&) const = default;
};

// Component of the who's-playing row container: the family status revision
// the row last showed. The picker spawns it empty with 0, which no revision
// equals, so the family module fills it on the next update.
struct WhoRow {
    std::uint64_t revision = 0;
    bool operator==(const WhoRow&) const = default;
};

// Component of the picker's root, which scrolls when the screen does not fit
// the window: how far the pointer has dragged since it was pressed, in
// logical pixels. A press that dragged further than PICKER_DRAG_SLOP
// scrolled the screen and opens no game when it is let go.
struct PickerScroll {
    float dragged = 0;
    bool operator==(const PickerScroll&) const = default;
};
inline constexpr float PICKER_DRAG_SLOP = 8;

inline constexpr const char* PICKER_TITLE = "Tolvane Games";
inline constexpr const char* PICKER_HINT = "Click a game, or use the arrows and Enter";
inline constexpr const char* COMING_SOON_TEXT =
    "This game isn't in the app yet. It's coming in a later build.";
// Width over height of a tile's poster.
inline constexpr float POSTER_ASPECT = 91.f / 51.f;

// Grid columns for a logical window width: width / 340 rounded half up, 2 to 6.
std::uint16_t picker_columns(float logical_width);

// Start-up: spawns the 2D camera (lives for the whole run).
void spawn_camera(engine::World& w);
// On entering Picker: builds the picker screen.
void spawn_picker(engine::World& w);
// Update, on the picker: matches the grid's columns to the window width.
void layout_picker_grid(engine::World& w);
// On entering Game for a game without a module: the coming-soon screen.
void spawn_coming_soon(engine::World& w);

} // namespace shell
