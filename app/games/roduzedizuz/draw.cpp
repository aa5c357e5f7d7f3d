// The per-frame drawing: the scene's mesh entities made on entering the screen and their redraw, and
// the head-up display, which writes a component only when the value it shows changed. Layer
// meshes are replaced in place under their handles every frame, the coin sprites are only moved or
// hidden, and the marble's meshes are rebuilt only when the chosen style changes.
#include "app/games/roduzedizuz/roduzedizuz.hpp"
#include "app/shell/screens.hpp"
#include "engine/ui/ui.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <numbers>

namespace games::roduzedizuz {

using namespace engine;

namespace {

constexpr float PI = std::numbers::pi_v<float>;

// The colour comes in by value, so shared ones such as gold() keep their own alpha.
LinearRgba with_alpha(LinearRgba c, float a) {
    c.a = a;
    return c;
}

// Converted from sRGB on the first call only; later calls hand out the same object by reference.
const LinearRgba& gold() {
    static const LinearRgba g = linear(245, 197, 66);
    return g;
}
const LinearRgba WHITE{1, 1, 1, 1};

// Everything a layer needs of the frame.
struct Frame {
    const Mg& mg;
    float W, H, left, right, bottom, top;
    float night; // 0 while the night is far behind, 1 when it reached the marble

    Frame(const Mg& m, float w, float h)
        : mg(m), W(w), H(h), left(-w / 2), right(w / 2), bottom(-h / 2), top(h / 2) {
        // A lead of 2500 world units or more gives 0, and a marble level with the night or behind
        // it gives 1. At 1000 units ahead the gap is 0.4 and night is 0.6.
        double gap = (m.glide.pos.x - m.glide.night_x) / 2500.0;
        night = static_cast<float>(1.0 - std::clamp(gap, 0.0, 1.0));
    }
    // World to window coordinates. The camera is subtracted in double and only the small
    // difference becomes a float, so positions far along the course keep their precision.
    float sx(double x) const { return static_cast<float>((x - mg.cam_x) * mg.zoom); }
    float sy(double y) const { return static_cast<float>((y - mg.cam_y) * mg.zoom); }
    // For i from 0 to 96 this runs from 8 pixels left of the window to 8 pixels right of it, so
    // strip ends stay out of sight. With W = 944 the samples are 960 / 96 = 10 pixels apart.
    float sample_x(int i) const { return left - 8 + (W + 16) * float(i) / 96.0f; }
};

// The lowest ground near the camera: heights at both ends and every key strictly between.
double lowest_ground(const rules::Terrain& t, double from, double to) {
    double low = std::min(t.height(from), t.height(to));
    for (const rules::Key& k : t.keys)
        if (k.x > from && k.x < to) low = std::min(low, k.y);
    return low;
}

void sky(MeshBuffer& b, const Frame& f) {
    // Gradient stops from the top edge (t = 1) down to the bottom edge (t = 0), each becoming one
    // horizontal pair of vertices.
    struct Stop {
        float t;
        LinearRgba c;
    } stops[] = {{1, linear(18, 21, 39)},
                 {0.55f, linear(38, 43, 85)},
                 {0.30f, linear(106, 74, 110)},
                 {0.12f, linear(217, 138, 82)},
                 {0, gold()}};
    for (std::size_t i = 0; i < 5; ++i) {
        // With H = 800 the stop at 0.55 lies at -400 + 440 = 40, just above the centre.
        float y = f.bottom + f.H * stops[i].t;
        LinearRgba c = toward_night(stops[i].c, f.night * 0.8f);
        b.vertex(f.left, y, c);
        b.vertex(f.right, y, c);
        // Both vertices of this row are already pushed, so size - 4 and size - 3 are the row
        // before and size - 2 and size - 1 this one. The first row has nothing to join to.
        if (i > 0) strip_step(b, b.size() - 4, b.size() - 3, b.size() - 2, b.size() - 1);
    }
}

void sun(MeshBuffer& b, const Frame& f) {
    // The sun's height is tied to the lowest ground within 300 world units of the camera, so it
    // moves with the terrain as well as with the night.
    double low = lowest_ground(f.mg.glide.terrain, f.mg.cam_x - 300, f.mg.cam_x + 300);
    float cx = 0.2f * f.W;
    // The first term shrinks as the night nears. With H = 800 it lifts the sun by 336 pixels at
    // night 0 and by nothing at night 1, when the centre lies 20 pixels below that lowest ground.
    float cy = (1 - f.night) * f.H * 0.42f + static_cast<float>(f.mg.zoom * (low - f.mg.cam_y)) - 20;
    disc_fan(b, with_alpha(gold(), 0.3f), with_alpha(gold(), 0), cx, cy, 120);
    disc_fan(b, linear(255, 231, 168), gold(), cx, cy, 42);
}

// One routine draws both ranges; `near` picks the colours, wave phases, base height and parallax.
// The two sines add at most 90 + 55 = 145 around the base, so near crests lie between -25 and 265
// and far ones between 85 and 375 in world units.
void hills(MeshBuffer& b, const Frame& f, bool near) {
    LinearRgba top_c = near ? linear(36, 41, 78) : linear(44, 47, 94);
    LinearRgba bottom_c = near ? linear(24, 28, 54) : linear(31, 34, 70);
    double phase1 = near ? 2.2 : 0.4, phase2 = near ? 0.7 : 1.9, base = near ? 120 : 230;
    double parallax = near ? 0.6 : 0.3;
    top_c = toward_night(top_c, f.night * 0.6f);
    bottom_c = toward_night(bottom_c, f.night * 0.6f);
    for (int i = 0; i <= 96; ++i) {
        float x = f.sample_x(i);
        // Only the camera's part is scaled by the parallax: when it moves 100 units, the near wave
        // shifts by 60 and the far one by 30, which makes the far range seem more distant. The
        // height below still follows the camera fully.
        double u = f.mg.cam_x * parallax + double(x) / f.mg.zoom;
        double h = base + 90 * std::sin(phase1 + 0.0021 * u) + 55 * std::sin(phase2 + 0.0047 * u);
        b.vertex(x, static_cast<float>(f.mg.zoom * (h - f.mg.cam_y)), top_c);
        b.vertex(x, f.bottom - 4, bottom_c);
        if (i > 0) strip_step(b, b.size() - 4, b.size() - 3, b.size() - 2, b.size() - 1);
    }
}

void sky_line(MeshBuffer& b, const Frame& f) {
    // The line stands at world height 950, so it slides up and down the window with the camera and
    // is dropped once it leaves it.
    float s = static_cast<float>(f.mg.zoom * (950 - f.mg.cam_y));
    if (!(f.bottom < s && s < f.top)) return;
    if (!f.mg.sky_band.holds(sky_line_y(f.mg, f.H))) return; // it would run through the rows' texts
    // Phase of the 24-pixel dash pattern, which keeps the dashes fixed to the course while the
    // camera moves. fmod keeps the sign of its first argument, so a negative camera position needs
    // the correction below: -10 becomes 14.
    float r = std::fmod(static_cast<float>(f.mg.cam_x * f.mg.zoom), 24.0f);
    if (r < 0) r += 24;
    LinearRgba c = with_alpha(gold(), 0.55f);
    // Starting r pixels left of the edge leaves no hole there. Each period is a 13-pixel dash
    // followed by an 11-pixel gap, and every dash has four vertices of its own.
    for (float x = f.left - r; x < f.right; x += 24) {
        std::uint32_t o = b.size();
        b.vertex(x, s - 1, c);
        b.vertex(x, s + 1, c);
        b.vertex(x + 13, s - 1, c);
        b.vertex(x + 13, s + 1, c);
        b.indices.insert(b.indices.end(), {o, o + 1, o + 2, o + 1, o + 3, o + 2});
    }
}

// Puts two strips into one mesh, four vertices per sample: A and B span the body from the surface
// to below the window, C and D a gold rim from 1 pixel above the surface to 5 below it, fading
// downward.
void ground(MeshBuffer& b, const Frame& f) {
    LinearRgba body = toward_night(linear(59, 68, 121), f.night * 0.5f);
    LinearRgba deep = toward_night(linear(20, 24, 48), f.night * 0.5f);
    LinearRgba rim = with_alpha(toward_night(gold(), f.night * 0.7f), 0.9f);
    LinearRgba fade = with_alpha(gold(), 0);
    for (int i = 0; i <= 96; ++i) {
        float x = f.sample_x(i);
        // The sample's window x is turned back into a world x to ask the terrain for its height,
        // and that height is then projected like any other point.
        float g = static_cast<float>(f.mg.zoom *
                                     (f.mg.glide.terrain.height(f.mg.cam_x + x / f.mg.zoom) - f.mg.cam_y));
        std::uint32_t o = b.size();
        b.vertex(x, g, body);            // A
        b.vertex(x, f.bottom - 4, deep); // B
        b.vertex(x, g + 1, rim);         // C
        b.vertex(x, g - 5, fade);        // D
        if (i > 0) {
            // p is vertex A of the previous sample. The body's indices come before the rim's, so
            // the translucent rim blends over the body.
            std::uint32_t p = o - 4;
            b.indices.insert(b.indices.end(), {p, p + 1, o, p + 1, o + 1, o});
            b.indices.insert(b.indices.end(), {p + 2, p + 3, o + 2, p + 3, o + 3, o + 2});
        }
    }
}

// Builds a ribbon through the stored points, with two vertices on either side of each. A single
// point yields a pair but no triangle, so nothing shows until there are two.
void trail(MeshBuffer& b, const Frame& f) {
    const auto& points = f.mg.trail;
    std::size_t n = points.size();
    if (n == 0) return;
    std::vector<std::pair<float, float>> p;
    p.reserve(n);
    for (const auto& [x, y] : points)
        p.emplace_back(f.sx(x), f.sy(y));
    LinearRgba c4 = marble_palette(f.mg.progress.chosen().key).colours[3];
    float radius = static_cast<float>(f.mg.zoom * 18);
    for (std::size_t i = 0; i < n; ++i) {
        // Direction of travel at this point: toward the next point, or along the last segment for
        // the final one. A lone point keeps (1, 0).
        float dx = 1, dy = 0;
        if (n > 1) {
            if (i + 1 < n)
                dx = p[i + 1].first - p[i].first, dy = p[i + 1].second - p[i].second;
            else
                dx = p[i].first - p[i - 1].first, dy = p[i].second - p[i - 1].second;
        }
        // Two equal neighbours give a length of 0 and an infinite inverse. The check then falls
        // back to a horizontal direction, because NaN or infinite vertices would spoil the ribbon.
        float inv = 1.0f / std::sqrt(dx * dx + dy * dy);
        if (std::isfinite(inv) && inv > 0)
            dx *= inv, dy *= inv;
        else
            dx = 1, dy = 0;
        // The direction turned by a quarter, so the two vertices lie across the path.
        float nx = -dy, ny = dx;
        // Grows to 1 at the last point, so the ribbon widens and becomes more opaque along the
        // list. With four points the alphas are 0.025, 0.1, 0.225 and 0.4.
        float t = float(i + 1) / float(n);
        float half = 0.8f * radius * t;
        LinearRgba c = with_alpha(c4, t * t * 0.4f);
        b.vertex(p[i].first + half * nx, p[i].second + half * ny, c);
        b.vertex(p[i].first - half * nx, p[i].second - half * ny, c);
        if (i > 0) strip_step(b, b.size() - 4, b.size() - 3, b.size() - 2, b.size() - 1);
    }
}

void night(MeshBuffer& b, const Frame& f) {
    float nx = static_cast<float>(f.mg.zoom * (f.mg.glide.night_x - f.mg.cam_x));
    // The soft edge reaches 180 pixels past the night's front, so the layer must be drawn before
    // the front itself enters the window. At left - 200 the fade would end at left - 20, still out
    // of sight.
    if (!(f.left - 200 < nx)) return;
    // Only the right side is limited. A front left of the window keeps its true position, so that
    // just the fade reaches in.
    float e = std::min(nx, f.right);
    LinearRgba dark = linear(7, 8, 20, 0.94f);
    b.vertex(f.left, f.bottom, dark);
    b.vertex(f.left, f.top, dark);
    b.vertex(e, f.bottom, dark);
    b.vertex(e, f.top, dark);
    // These indices are absolute, not offset by the buffer's size, so night() must be the first to
    // write to its buffer. layer_buffer hands it a fresh one.
    strip_step(b, 0, 1, 2, 3);
    b.vertex(e + 180, f.bottom, with_alpha(dark, 0));
    b.vertex(e + 180, f.top, with_alpha(dark, 0));
    // Shares vertices 2 and 3 with the dark quad, so no seam shows where the fade to alpha 0
    // begins.
    strip_step(b, 2, 3, 4, 5);
    LinearRgba star = linear(243, 241, 234, 0.9f);
    // Star places come from k alone, so they stay put in the window from frame to frame. For k =
    // 4, a is 419 and s is 229, which gives 19 / 400 of the width and 29 / 190 + 0.45, about 0.60,
    // of the height.
    for (unsigned k = 0; k < 14; ++k) {
        unsigned a = 31 + 97 * k, s = 17 + 53 * k;
        float x = f.left + f.W * (float(a % 400) / 400.0f);
        // A star appears only once the front has passed its centre by more than 6 pixels, so none
        // shines in front of the darkness.
        if (!(x < nx - 6)) continue;
        float y = f.bottom + f.H * (float(s % 100) / 190.0f + 0.45f);
        disc_fan(b, star, with_alpha(star, 0), x, y, 1.6f);
    }
}

// Built around (0, 0) in world units; redraw_scene moves it and scales it by the zoom. The discs
// share z 0, so their order matters: glow, coin, inner face, then the highlight on top.
MeshBuffer coin_buffer() {
    MeshBuffer b;
    disc_fan(b, with_alpha(gold(), 0.25f), with_alpha(gold(), 0), 0, 0, 20.9f);
    disc_fan(b, linear(255, 224, 122), linear(201, 147, 34), 0, 0, 11);
    disc_fan(b, gold(), gold(), 0, 0, 6.05f);
    disc_fan(b, with_alpha(WHITE, 0.9f), with_alpha(WHITE, 0), -3.85f, 3.85f, 2.42f);
    return b;
}

// Adds an empty mesh and spawns a scene entity showing it.
Entity spawn_scene_entity(World& w, Handle<ColorMaterial> material, float z, bool no_culling,
                          Visibility vis) {
    Handle<Mesh> mesh = w.resource_mut<Meshes>().add(Mesh{});
    // Recorded so that the next setup_meshes can remove the mesh; without this, each visit to the
    // screen would leave its meshes behind.
    w.resource_mut<Drawn>().meshes.push_back(mesh);
    Entity e = w.spawn(StateScoped<shell::Screen>{shell::Screen::Game}, Mesh2d{mesh},
                       MeshMaterial2d{material}, Transform::from_xyz(0, 0, z), vis);
    if (no_culling) w.insert(e, NoCulling{});
    return e;
}

} // namespace

// Only the three colour channels are converted; alpha is a plain coverage value and passes through
// unchanged.
LinearRgba linear(int r, int g, int b, float a) {
    return LinearRgba{srgb_to_linear(float(r) / 255.f), srgb_to_linear(float(g) / 255.f),
                      srgb_to_linear(float(b) / 255.f), a};
}

// Linear blend that leaves alpha alone: f = 0 returns c, f = 1 the night colour. f is not clamped;
// the layers here pass at most 0.8, so the scene keeps some of its own colour even when the night
// has arrived.
LinearRgba toward_night(LinearRgba c, float f) {
    static const LinearRgba n = linear(11, 13, 26);
    return LinearRgba{c.r + (n.r - c.r) * f, c.g + (n.g - c.g) * f, c.b + (n.b - c.b) * f, c.a};
}

void disc_fan(MeshBuffer& b, LinearRgba centre, LinearRgba rim, float cx, float cy, float r) {
    // Indices are counted from the vertices already there, so several discs can be appended to one
    // buffer.
    std::uint32_t o = b.size();
    b.vertex(cx, cy, centre);
    for (int i = 0; i < 40; ++i) {
        float a = float(i) / 40.0f * 2 * PI;
        b.vertex(cx + r * std::cos(a), cy + r * std::sin(a), rim);
    }
    // The modulo closes the ring: for i = 39 the third index is o + 1 again, the first rim vertex.
    // Colours blend from centre to rim, so a rim with alpha 0 turns the disc into a soft glow.
    for (std::uint32_t i = 0; i < 40; ++i)
        b.indices.insert(b.indices.end(), {o, o + 1 + i, o + 1 + (i + 1) % 40});
}

void crescent_strip(MeshBuffer& b, LinearRgba colour, float r0, float r1, float a0, float a1) {
    float mid = (r0 + r1) / 2, half = (r1 - r0) / 2;
    for (int i = 0; i < 15; ++i) {
        float t = a0 + (a1 - a0) * float(i) / 14.0f;
        // Half the width at this step: 0.3 of the full half width at both tips and all of it at i
        // = 7. For radii 6.3 and 13.5 the tips are 1.08 either side of 9.9, and the middle spans
        // the whole range.
        float wi = half * (0.7f * std::sin(PI * float(i) / 14.0f) + 0.3f);
        b.vertex((mid - wi) * std::cos(t), (mid - wi) * std::sin(t), colour);
        b.vertex((mid + wi) * std::cos(t), (mid + wi) * std::sin(t), colour);
        if (i > 0) strip_step(b, b.size() - 4, b.size() - 3, b.size() - 2, b.size() - 1);
    }
}

// Splits the quad along the diagonal from q0 to p1. The indices are not checked, so all four
// vertices must be in the buffer by the time the mesh is used.
void strip_step(MeshBuffer& b, std::uint32_t p0, std::uint32_t q0, std::uint32_t p1, std::uint32_t q1) {
    b.indices.insert(b.indices.end(), {p0, q0, p1, q0, q1, p1});
}

// Takes the buffer by value and moves its vectors out, so passing a temporary copies no vertex
// data. Positions and colours match in length because vertex() pushes to both.
Mesh build_mesh(MeshBuffer b) {
    Mesh m;
    m.positions = std::move(b.positions);
    m.colors = std::move(b.colours);
    m.indices = std::move(b.indices);
    return m;
}

// An unknown key gets the last palette instead of an error, so the marble can still be drawn. Only
// "starry" swaps the swirl for stars.
MarblePalette marble_palette(std::string_view key) {
    if (key == "ember")
        return {{linear(255, 214, 140, 0.95f), linear(226, 85, 45), linear(255, 241, 194, 0.9f),
                 linear(255, 140, 80)},
                false};
    if (key == "lagoon")
        return {{linear(185, 255, 241, 0.9f), linear(31, 154, 154), linear(255, 255, 255, 0.85f),
                 linear(90, 230, 210)},
                false};
    if (key == "starry")
        return {{linear(58, 63, 122), linear(18, 21, 39), gold(), with_alpha(gold(), 0.8f)}, true};
    return {{linear(230, 242, 255, 0.55f), linear(140, 180, 255, 0.95f), with_alpha(gold(), 0.95f),
             linear(160, 200, 255)},
            false};
}

// Works only from its arguments and never touches the world. The numbers are the ones setup_meshes
// gives its Layer entities, whose depths stand in layer_z there, so both must change together; any
// other number gives an empty buffer.
MeshBuffer layer_buffer(const Mg& mg, std::uint8_t layer, float w, float h) {
    Frame f(mg, w, h);
    MeshBuffer b;
    switch (layer) {
    case 0:
        sky(b, f);
        break;
    case 1:
        sun(b, f);
        break;
    case 2:
        hills(b, f, false);
        break;
    case 3:
        hills(b, f, true);
        break;
    case 4:
        sky_line(b, f);
        break;
    case 5:
        ground(b, f);
        break;
    case 6:
        trail(b, f);
        break;
    case 7:
        night(b, f);
        break;
    default:
        break;
    }
    return b;
}

// Sizes are in world units around (0, 0), with 18 as the radius of the lit disc; redraw_scene
// places and scales the parts.
MeshBuffer marble_part_buffer(const MarblePalette& palette, std::uint8_t part) {
    const auto& c = palette.colours;
    MeshBuffer b;
    switch (part) {
    case 0:
        disc_fan(b, with_alpha(c[3], 0.4f), with_alpha(c[3], 0), 0, 0, 43.2f);
        break;
    case 1:
        disc_fan(b, c[1], c[1], 0, 0, 19.08f);
        // The lit core is shifted to the upper left and fades into the body colour at its own rim.
        disc_fan(b, c[0], c[1], -2.7f, 2.7f, 18);
        break;
    case 2:
        if (!palette.starry) {
            crescent_strip(b, c[2], 6.3f, 13.5f, 0.2f, 2.2f);
            crescent_strip(b, with_alpha(c[2], c[2].a * 0.6f), 5.4f, 9.9f, 3.4f, 4.6f);
        } else {
            // Pairs of radius and angle in radians. The entry {8.1, 1.3} puts a star near (2.2,
            // 7.8) before the part is turned.
            static constexpr float polar[5][2] = {
                {6.3f, 0}, {8.1f, 1.3f}, {9.9f, 2.4f}, {6.3f, 3.7f}, {8.1f, 5.0f}};
            for (const auto& p : polar)
                disc_fan(b, c[2], c[2], p[0] * std::cos(p[1]), p[0] * std::sin(p[1]), 1.98f);
        }
        break;
    case 3:
        // The highlights are a part of their own so that they stay in place while the swirl
        // rotates, as if lit from a fixed side.
        disc_fan(b, with_alpha(WHITE, 0.85f), with_alpha(WHITE, 0), -6.84f, 7.2f, 5.4f);
        disc_fan(b, with_alpha(WHITE, 0.4f), with_alpha(WHITE, 0), 7.56f, -6.84f, 2.16f);
        break;
    default:
        break;
    }
    return b;
}

void setup_meshes(World& w) {
    Drawn& drawn = w.resource_mut<Drawn>();
    // The marble parts are spawned below with empty meshes. Clearing the style makes the next
    // redraw_scene see a change and fill them.
    drawn.style.reset();
    // The meshes of an earlier visit belong to entities that are gone.
    Meshes& meshes = w.resource_mut<Meshes>();
    for (Handle<Mesh> h : drawn.meshes)
        meshes.remove(h);
    drawn.meshes.clear();

    auto& materials = w.resource_mut<ColorMaterials>();
    // The handle is null on the first visit, when there is no earlier material to let go.
    if (!drawn.material.is_null()) materials.remove(drawn.material);
    Handle<ColorMaterial> material = materials.add(ColorMaterial{LinearRgba{1, 1, 1, 1}});
    drawn.material = material;
    // All coin sprites share this one handle, so it is listed once for removal.
    Handle<Mesh> coin = meshes.add(build_mesh(coin_buffer()));
    drawn.meshes.push_back(coin);

    // Higher z is nearer the viewer. Coins at -6 lie between the ground (-7) and the trail (-5),
    // the marble parts from -4 to -3.7 are in front of both, and the night at -1 covers them all.
    static constexpr float layer_z[8] = {-10, -9.5f, -9, -8.5f, -8, -7, -5, -1};
    for (std::uint8_t i = 0; i < 8; ++i)
        w.insert(spawn_scene_entity(w, material, layer_z[i], true, Visibility::Inherited), Layer{i});
    // The index is a place in the list of coins currently in view, not a coin's id, so a sprite
    // may show another coin in the next frame. They start hidden until redraw_scene assigns them.
    for (std::uint64_t k = 0; k < COIN_SPRITES; ++k)
        w.spawn(StateScoped<shell::Screen>{shell::Screen::Game}, Mesh2d{coin}, MeshMaterial2d{material},
                Transform::from_xyz(0, 0, -6), Visibility::Hidden, CoinView{k});
    static constexpr float part_z[4] = {-4, -3.9f, -3.8f, -3.7f};
    for (std::uint8_t k = 0; k < 4; ++k)
        w.insert(spawn_scene_entity(w, material, part_z[k], true, Visibility::Inherited), MarblePart{k});
}

void sync_draw(World& w) {
    redraw_scene(w);
}

void redraw_scene(World& w) {
    const Window* window = w.try_resource<Window>();
    const Mg& mg = w.resource<Mg>();
    // new_course clears cam_placed, so after a course change nothing is redrawn until the camera
    // has been set for it.
    if (!window || !mg.cam_placed) return;
    // Physical pixels divided by the scale factor give the logical size the layers expect: 1600 at
    // a factor of 2 is 800.
    float W = window->physical_width() / window->scale_factor;
    float H = window->physical_height() / window->scale_factor;

    Meshes& meshes = w.resource_mut<Meshes>();
    for (auto [e, layer, mesh] : w.query<Layer, Mesh2d>()) {
        if (!meshes.get(mesh.mesh)) continue;
        meshes.set(mesh.mesh, build_mesh(layer_buffer(mg, layer.layer, W, H)));
    }

    // Coins in view, without those already picked up, in the terrain's order.
    double margin = (W * 0.5) / mg.zoom + 40;
    std::vector<rules::Coin> coins;
    for (const rules::Coin& c : mg.glide.terrain.coins_in(mg.cam_x - margin, mg.cam_x + margin))
        if (!mg.glide.collected.contains(c.id)) coins.push_back(c);
    float zoom = static_cast<float>(mg.zoom);
    for (auto [e, view] : w.query<CoinView>()) {
        // The k-th coin in view goes to the sprite with index k. Sprites past the end of the list
        // are hidden, and coins beyond the pool of 40 get no sprite.
        if (view.index < coins.size()) {
            const rules::Coin& c = coins[view.index];
            // Starts from the present transform so that fields not set here keep their values.
            Transform t = w.get<Transform>(e) ? *w.get<Transform>(e) : Transform{};
            t.x = static_cast<float>((c.x - mg.cam_x) * mg.zoom);
            t.y = static_cast<float>((c.y - mg.cam_y) * mg.zoom);
            t.z = -6;
            t.scale_x = t.scale_y = zoom;
            w.set_if_neq(e, t);
            w.set_if_neq(e, Visibility::Inherited);
        } else {
            w.set_if_neq(e, Visibility::Hidden);
        }
    }

    std::string style(mg.progress.chosen().key);
    MarblePalette palette = marble_palette(style);
    Drawn& drawn = w.resource_mut<Drawn>();
    bool changed = !drawn.style || *drawn.style != style;
    // The two 18s cancel, so the scale is the zoom; the part buffers are already built with a
    // marble radius of 18.
    float scale = static_cast<float>(mg.zoom * 18) / 18;
    for (auto [e, part, mesh] : w.query<MarblePart, Mesh2d>()) {
        Transform t = w.get<Transform>(e) ? *w.get<Transform>(e) : Transform{};
        t.x = static_cast<float>((mg.glide.pos.x - mg.cam_x) * mg.zoom);
        t.y = static_cast<float>((mg.glide.pos.y - mg.cam_y) * mg.zoom);
        t.scale_x = t.scale_y = scale;
        if (part.part == 2) t.rotation = static_cast<float>(mg.glide.spin);
        w.set_if_neq(e, t);
        if (changed && meshes.get(mesh.mesh))
            meshes.set(mesh.mesh, build_mesh(marble_part_buffer(palette, part.part)));
    }
    if (changed) drawn.style = style;
}

// ------------------------------------------------------------ the head-up display

namespace {

// Compares before copying, so a node that is already right is left untouched, and the other layout
// fields survive a change.
void set_display(World& w, Entity e, bool shown) {
    const Node* node = w.get<Node>(e);
    if (!node) return;
    Display want = shown ? Display::Flex : Display::None;
    if (node->display == want) return;
    Node n = *node;
    n.display = want;
    w.set_if_neq(e, n);
}

template <class Marker> void show_marked(World& w, bool shown) {
    for (Entity e : w.query<Marker>().entities())
        set_display(w, e, shown);
}

void set_text(World& w, Entity e, const std::string& text) {
    const Text* t = w.get<Text>(e);
    if (t && t->text == text) return;
    w.set_if_neq(e, Text{text});
}

// The sky line's band from the last layout: below the shown head-up rows with room for the label
// (16 above the line, 11 high) and above the key help.
template <class Marker> void keep_below(World& w, SkyBand& band) {
    for (Entity e : w.query<Marker>().entities()) {
        const Node* n = w.get<Node>(e);
        // Hidden rows take no room, and rows without a measured height have not been laid out, so
        // neither pushes the band down. A row ending at 60 sets the top to 80, where the label
        // starts at 64, 4 pixels clear of it.
        if (!n || n->display == Display::None) continue;
        if (auto r = node_rect(w, e); r && r->height > 0)
            band.top = std::max(band.top, r->y + r->height + 20);
    }
}

SkyBand sky_band(World& w) {
    SkyBand band;
    keep_below<RunHud>(w, band);
    keep_below<WalletHud>(w, band);
    keep_below<NightRow>(w, band);
    for (Entity e : w.query<KeyHelp>().entities())
        if (auto r = node_rect(w, e); r && r->height > 0) band.bottom = r->y - 4;
    return band;
}

// The banner line stands at 40 % of the window unless the sky-line label or a card of the side panel
// is there; then it moves just below them.
void place_banner(World& w, float H, std::optional<LogicalRect> label) {
    constexpr float HEIGHT = 30, GAP = 6;
    std::vector<LogicalRect> in_the_way;
    if (label) in_the_way.push_back(*label);
    for (Entity host : w.query<PanelHost>().entities())
        if (auto r = node_rect(w, host); r && r->height > 0) in_the_way.push_back(*r);
    // Sorted from top to bottom so that one pass is enough for a stack: moving below one card can
    // bring the banner onto the next, which is then tested against the new position.
    std::sort(in_the_way.begin(), in_the_way.end(),
              [](const LogicalRect& a, const LogicalRect& b) { return a.y < b.y; });
    float top = H * 0.4f;
    bool moved = false;
    // With H = 800 the banner starts at 320. A card from 300 to 350 overlaps it, so the top moves
    // to 350 + 6 = 356.
    for (const LogicalRect& r : in_the_way)
        if (top < r.y + r.height + GAP && r.y - GAP < top + HEIGHT) {
            top = r.y + r.height + GAP;
            moved = true;
        }
    // A moved banner is capped so that its 30 pixels stay inside the window; an unmoved one keeps
    // a relative position that follows a resize.
    Val want = moved ? px(std::min(top, H - HEIGHT)) : percent(40);
    for (Entity e : w.query<BannerLine>().entities())
        if (const Node* n = w.get<Node>(e); n && n->top != want) {
            Node copy = *n;
            copy.top = want;
            w.set_if_neq(e, copy);
        }
}

} // namespace

// Runs from the phase and the glide to the widgets: visibility first, then the night bar and
// texts, and last the parts that need the window's height. The sky band measured here is stored in
// Mg, where sky_line() reads it, so line and label follow the same limits.
void update_hud(World& w) {
    const Mg& mg = w.resource<Mg>();
    const rules::Glide& g = mg.glide;
    double gap = g.pos.x - g.night_x;
    Phase phase = mg.phase;
    float now = static_cast<float>(w.resource<RealTime>().elapsed_secs());

    show_marked<RunHud>(w, phase == Phase::Rolling || phase == Phase::Paused || phase == Phase::Over);
    show_marked<WalletHud>(w, phase == Phase::Ready || phase == Phase::Styles);
    show_marked<NightRow>(w, phase == Phase::Rolling || phase == Phase::Paused);
    show_marked<PauseButton>(w, phase == Phase::Rolling);
    show_marked<MultPill>(w, g.mult >= 2);

    // The bar is full from a lead of 2500 units and never shorter than 2 %, so a sliver stays
    // visible. A lead of 1000 gives 40 %.
    float width = static_cast<float>(std::clamp(gap / 2500, 0.02, 1.0)) * 100;
    Color fill = gap < 1000 ? colours::CORAL : ui::ACCENT;
    for (Entity e : w.query<NightFill>().entities()) {
        if (const Node* n = w.get<Node>(e); n && n->width != percent(width)) {
            Node copy = *n;
            copy.width = percent(width);
            w.set_if_neq(e, copy);
        }
        w.set_if_neq(e, BackgroundColor{fill});
    }

    for (auto [e, t] : w.query<Txt>()) {
        std::string text;
        switch (t.kind) {
        case TxtKind::SCORE:
            text = ui::group_digits(whole_points(mg.shown_score));
            break;
        case TxtKind::MULT:
            text = g.mult < 2 ? std::string() : fmt::format("x{}", g.mult);
            break;
        case TxtKind::RUN_COINS:
            text = ui::group_digits(g.earned_coins());
            break;
        case TxtKind::WALLET:
            text = fmt::format("{} coins", ui::group_digits(mg.progress.coins));
            break;
        case TxtKind::BEST:
            text = mg.progress.best != 0 ? fmt::format("Best {}", ui::group_digits(mg.progress.best))
                                         : "No best yet";
            break;
        case TxtKind::NIGHT:
            // The limits match the bar's colour: at exactly 1000 the text is calm and the bar has
            // its normal fill, and at exactly 500 the night is still "catching up".
            text = gap < 500     ? "Night is right behind you!"
                   : gap >= 1000 ? "Stay ahead of nightfall"
                                 : "Night is catching up";
            break;
        case TxtKind::BANNER:
            if (mg.banner) {
                text = mg.banner->text;
                Color c = mg.banner->colour;
                // Opaque for the first 0.9 seconds, then gone within half a second: age 1.15 gives
                // 0.5 and age 1.4 gives 0.
                c.a = std::clamp(1.0f - 2.0f * std::max(mg.banner->age - 0.9f, 0.0f), 0.0f, 1.0f);
                w.set_if_neq(e, TextColor{c});
            }
            break;
        case TxtKind::NOTE:
            // After 4 seconds the text stays empty, which clears the label; the note itself is
            // left in Mg.
            if (mg.note && now - mg.note->at < 4.0f) text = mg.note->text;
            break;
        // Skips set_text, so a text of another kind keeps its content instead of being emptied.
        default:
            continue;
        }
        set_text(w, e, text);
    }

    for (auto [e, flash] : w.query<CardFlash>()) {
        std::string text;
        Upgrade u = static_cast<Upgrade>(flash.upgrade);
        // Only the card of the upgrade just bought flashes, for 1.6 seconds; the other cards get
        // an empty text.
        if (mg.flash && mg.flash->first == u && now - mg.flash->second < 1.6f)
            text = fmt::format("Level {}!", mg.progress.level(u));
        set_text(w, e, text);
    }

    const Window* window = w.try_resource<Window>();
    if (!window) return;
    float H = window->physical_height() / window->scale_factor;
    SkyBand band = sky_band(w);
    if (!(band == mg.sky_band)) w.resource_mut<Mg>().sky_band = band;
    // y is the top of the label, 16 pixels above the line, which is why the band test adds 16
    // again to check the line itself.
    float y = sky_line_y(mg, H) - 16;
    bool shown = 120 < y && y < H - 40 && band.holds(y + 16) && mg.cam_placed && phase == Phase::Rolling;
    std::optional<LogicalRect> label_box;
    // While the label is hidden, label_box stays empty and the banner does not make way for it.
    for (Entity e : w.query<SkyLabel>().entities()) {
        w.set_if_neq(e, shown ? Visibility::Inherited : Visibility::Hidden);
        if (!shown) continue;
        if (const Node* n = w.get<Node>(e); n && n->top != px(y)) {
            Node copy = *n;
            copy.top = px(y);
            w.set_if_neq(e, copy);
        }
        // The measured box may still hold the previous position, so its y is replaced by the one
        // just set before the banner is placed around it.
        label_box = node_rect(w, e);
        if (label_box) label_box->y = y;
    }
    place_banner(w, H, label_box);
}

} // namespace games::roduzedizuz
