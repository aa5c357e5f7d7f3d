// The Roduze Dizuz scene behind the screen's UI, drawn with 2D meshes only: eight layer meshes rebuilt
// every frame (sky, sun, far and near hills, sky line, ground, trail, night with its stars), a pool of
// 40 coin sprites sharing one mesh, and four marble part meshes rebuilt only when the style changes.
// Window coordinates: logical pixels, origin at the window's centre, x right, y up (the 2D camera).
#pragma once

#include "app/games/roduzedizuz/mod.hpp"
#include "engine/assets/assets.hpp"
#include "engine/ecs/world.hpp"
#include "engine/render/render.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace games::roduzedizuz {

// A scene layer, 0 to 7 (bottom to top).
struct Layer {
    std::uint8_t layer = 0;
};
// A coin sprite of the pool, 0 to 39.
struct CoinView {
    std::uint64_t index = 0;
};
// A marble part: 0 glow, 1 body, 2 swirl (turns with the marble), 3 highlight.
struct MarblePart {
    std::uint8_t part = 0;
};

// Resource: the style key the marble's meshes were last built for; none at start and after entering.
// `meshes` and `material` are the assets of the last visit, let go when the screen is entered again.
struct Drawn {
    std::optional<std::string> style;
    std::vector<engine::Handle<engine::Mesh>> meshes;
    engine::Handle<engine::ColorMaterial> material;
};

inline constexpr std::size_t COIN_SPRITES = 40;

// A mesh under construction: positions (z 0), linear colours, triangle indices.
struct MeshBuffer {
    std::vector<std::array<float, 3>> positions;
    std::vector<engine::LinearRgba> colours;
    std::vector<std::uint32_t> indices;

    void vertex(float x, float y, engine::LinearRgba c) {
        positions.push_back({x, y, 0});
        colours.push_back(c);
    }
    std::uint32_t size() const { return static_cast<std::uint32_t>(positions.size()); }
};

// An sRGB 8-bit colour with alpha as a linear colour.
engine::LinearRgba linear(int r, int g, int b, float a = 1);
// The colour darkened toward night by f (on the linear channels, toward (11, 13, 26)).
engine::LinearRgba toward_night(engine::LinearRgba c, float f);

// A disc as a fan of 40 rim vertices around a centre vertex.
void disc_fan(MeshBuffer& b, engine::LinearRgba centre, engine::LinearRgba rim, float cx, float cy, float r);
// A crescent centred on (0, 0) between radii r0 and r1 from angle a0 to a1, thickest in the middle.
void crescent_strip(MeshBuffer& b, engine::LinearRgba colour, float r0, float r1, float a0, float a1);
// Adds the triangles of a strip step from the pair (p0, q0) to (p1, q1) (vertex indices).
void strip_step(MeshBuffer& b, std::uint32_t p0, std::uint32_t q0, std::uint32_t p1, std::uint32_t q1);
engine::Mesh build_mesh(MeshBuffer b);

// The four colours of a marble style (1 lit core, 2 body and rim, 3 swirl or stars, 4 glow and
// trail), linear with alpha, and whether it draws stars.
struct MarblePalette {
    std::array<engine::LinearRgba, 4> colours;
    bool starry = false;
};
MarblePalette marble_palette(std::string_view style_key);

// The buffers of one frame's layers (exposed for tests), for a window of w x h logical pixels.
MeshBuffer layer_buffer(const Mg& mg, std::uint8_t layer, float w, float h);
// The buffer of a marble part for a palette.
MeshBuffer marble_part_buffer(const MarblePalette& palette, std::uint8_t part);

// On entering: the shared material, the coin mesh and the scene entities.
void setup_meshes(engine::World& w);
// Update: redraws the scene from Mg (redraw_scene).
void sync_draw(engine::World& w);
void redraw_scene(engine::World& w);

} // namespace games::roduzedizuz
