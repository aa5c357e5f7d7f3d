// The Vavuzizov level map: every built-in level as a numbered tile in groups of 20, the current level
// and the finished ones playable, the rest locked. It replaces the play screen while the map is open;
// the builder is in map.cpp, called from the screen builder.
#pragma once

#include "engine/ecs/world.hpp"

#include <cmath>
#include <cstddef>

namespace games::vavuzizov::map {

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

} // namespace games::vavuzizov::map
